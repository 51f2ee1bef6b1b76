// The lens (distortion, vignetting) and the floor's light against their formulas.
#include "sim/devices/camera_optics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/floor_lighting.hpp"
#include "sim/world.hpp"
#include "sim/world_file.hpp"

namespace sim {
namespace {

// The undistorted radius solves r (1 + k1 r^2) = r'; where barrel distortion folds back
// (r' above 2 / (3 sqrt(-3 k1))) there is none.
struct RadiusCase {
    const char* name;
    double k1, distorted;
    bool exists;
};

class UndistortedRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(UndistortedRadius, SolvesTheDistortionFormula) {
    const RadiusCase& c = GetParam();
    const double r = undistorted_radius(c.distorted, c.k1);
    if (!c.exists) {
        EXPECT_LT(r, 0);
        return;
    }
    EXPECT_NEAR(r * (1 + c.k1 * r * r), c.distorted, 1e-14);
    EXPECT_GE(r, 0);
}

INSTANTIATE_TEST_SUITE_P(CameraOptics, UndistortedRadius,
                         ::testing::Values(RadiusCase{"centre", -0.3, 0.0, true},
                                           RadiusCase{"none", 0.0, 0.7, true},
                                           RadiusCase{"barrel", -0.2, 0.8, true},
                                           RadiusCase{"pincushion", 0.4, 1.2, true},
                                           RadiusCase{"barrel_near_the_fold", -0.3, 0.70, true},
                                           // 2 / (3 sqrt(0.9)) = 0.7027
                                           RadiusCase{"barrel_past_the_fold", -0.3, 0.71, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each pixel looks along the pinhole ray of its undistorted coordinates: with the camera 5 cm
// up and pitched 65 deg, a ray of normalised coordinates (x, y) meets the floor at depth
// t = h / (sin p + y cos p), ahead by offset + t (cos p - y sin p) and left by -t x.
TEST(CameraOptics, PixelSeesTheFloorPointOfItsUndistortedRay) {
    const World world(
        parse_world("camera: {width: 40, height: 30, distortion: -0.1}\n", "w.yaml", "."));
    const CameraOptics& optics = world.optics();
    ASSERT_TRUE(optics.distorted());
    const double f = 20 / std::tan(0.5 * 84.3 * std::acos(-1.0) / 180);
    const double sp = std::sin(65 * std::acos(-1.0) / 180),
                 cp = std::cos(65 * std::acos(-1.0) / 180);
    for (int py : {0, 7, 15, 29}) {
        for (int px : {0, 11, 20, 39}) {
            const double xd = (px + 0.5 - 20) / f, yd = (py + 0.5 - 15) / f;
            const double rd = std::hypot(xd, yd);
            // Bisection on [rd, 2 rd] for barrel distortion.
            double lo = rd, hi = 2 * rd;
            for (int i = 0; i < 200; ++i) {
                const double mid = 0.5 * (lo + hi);
                (mid * (1 - 0.1 * mid * mid) < rd ? lo : hi) = mid;
            }
            const double x = xd * lo / rd, y = yd * lo / rd;
            const double t = 0.05 / (sp + y * cp);
            double ahead, left;
            ASSERT_TRUE(optics.floor_point(px, py, ahead, left));
            EXPECT_NEAR(ahead, 0.01 + t * (cp - y * sp), 1e-9) << px << ", " << py;
            EXPECT_NEAR(left, -t * x, 1e-9) << px << ", " << py;
        }
    }
}

// The distorting lens's vector path gives the portable path's bytes and line count, from poses
// all over the default track, for barrel and pincushion lenses and a camera whose width is no
// multiple of eight.
TEST(CameraOptics, VectorPathSameBytesAsPortablePath) {
    for (const char* camera :
         {"-0.2\n  width: 52\n  height: 39", "0.3\n  width: 37\n  height: 23"}) {
        std::string yaml = default_world_text();
        yaml.erase(yaml.find("  width: 52\n"), 12);
        yaml.erase(yaml.find("  height: 39\n"), 13);
        yaml.replace(yaml.find("  pitch: 65"), 10,
                     std::string("  pitch: 65\n  distortion: ") + camera);
        const World world(parse_world(yaml, "w.yaml", "."));
        const int n = world.camera().width() * world.camera().height();
        std::vector<std::uint32_t> fast(n), plain(n);
        for (int k = 0; k < 200; ++k) {
            const Pose2 pose{-0.6 + 0.006 * k, -0.3 - 0.004 * k, 0.1 * k};
            const int a = world.optics().render(world.camera(), world.floor(), pose, fast.data());
            const int b =
                world.optics().render(world.camera(), world.floor(), pose, plain.data(), false);
            ASSERT_EQ(fast, plain) << camera << ", pose " << k;
            ASSERT_EQ(a, b);
        }
    }
}

// Vignetting on a uniform grey floor: each pixel is 200 (1 - v rho^2), rho the pixel centre's
// distance from the image centre over the half diagonal, with the gain in 1/65536ths and the
// product rounded half up.
TEST(CameraOptics, VignettingScalesEachPixelAsTheFormulaSays) {
    const World world(parse_world(
        "floor: {size: [4, 4], color: [200, 200, 200]}\ncamera: {width: 20, height: 10, "
        "vignetting: 0.4}\n",
        "w.yaml", "."));
    std::vector<std::uint32_t> frame(200);
    world.optics().render(world.camera(), world.floor(), Pose2{}, frame.data());
    world.optics().vignette(frame.data());
    for (int py = 0; py < 10; ++py) {
        for (int px = 0; px < 20; ++px) {
            const double dx = px + 0.5 - 10, dy = py + 0.5 - 5;
            const double g = 1 - 0.4 * (dx * dx + dy * dy) / (10 * 10 + 5 * 5);
            const auto gain = static_cast<std::uint32_t>(std::lround(g * 65536));
            EXPECT_EQ(world.optics().gain(px, py), gain);
            const std::uint32_t v = (200 * gain + 32768) >> 16;
            EXPECT_NEAR(v, 200 * g, 0.5 + 1e-9);
            EXPECT_EQ(frame[py * 20 + px], 0xFF000000u | v | v << 8 | v << 16) << px << ", " << py;
        }
    }
    // The corner pixels come within a pixel's width of 1 - v of the centre's brightness.
    EXPECT_NEAR(world.optics().gain(0, 0) / 65536.0, 0.6, 0.4 * 2 * (10 + 5) / 125.0);
}

// Floor light: gain = max(0, 1 + gx (x - cx) + gz (z - cz)) * spot, the spot a disc of its gain
// fading to 1 across its soft edge by the smooth step u^2 (3 - 2u).
struct LightCase {
    const char* name;
    double x, z;
    double gain;
};

const char* kLitFloor =
    "floor:\n  size: [2, 2]\n  center: [0, 0]\n  color: [100, 100, 100]\n  texel: 0.01\n"
    "  lighting: {gradient: [0.5, -0.25], spot: {x: 0.5, z: 0.5, radius: 0.1, softness: 0.2, "
    "gain: 0.2}}\n";

class FloorLight : public ::testing::TestWithParam<LightCase> {};

TEST_P(FloorLight, GainAndTexelAsTheFormulaSays) {
    const LightCase& c = GetParam();
    const World world(parse_world(kLitFloor, "w.yaml", "."));
    EXPECT_NEAR(lighting_gain(world.desc(), c.x, c.z), c.gain, 1e-12);
    // The texel whose centre is (x, z): row (1 - x) / 0.01 - 0.5, column (z + 1) / 0.01 - 0.5.
    const MipLevel& l0 = world.floor().levels()[0];
    const int j = static_cast<int>(std::lround((1 - c.x) / 0.01 - 0.5));
    const int i = static_cast<int>(std::lround((c.z + 1) / 0.01 - 0.5));
    const double x = 1 - (j + 0.5) * 0.01, z = -1 + (i + 0.5) * 0.01;
    // 100 times the gain, held within 255 and rounded half up.
    const auto v =
        static_cast<std::uint32_t>(std::min(255.0, 100 * lighting_gain(world.desc(), x, z)) + 0.5);
    EXPECT_EQ(l0.at(i, j) & 0xFFFFFFu, v | v << 8 | v << 16);
}

INSTANTIATE_TEST_SUITE_P(
    Lighting, FloorLight,
    ::testing::Values(LightCase{"centre", 0.0, 0.0, 1.0},
                      LightCase{"gradient_along_x", -0.8, 0.0, 0.6},
                      LightCase{"gradient_along_z", 0.0, 0.8, 0.8},
                      LightCase{"gradient_clamped", -0.9, 0.0, 0.55},
                      // At the spot's centre: (1 + 0.25 - 0.125) * 0.2.
                      LightCase{"spot_centre", 0.5, 0.5, 1.125 * 0.2},
                      // Halfway across the edge, d = 0.2: s(0.5) = 0.5.
                      LightCase{"spot_edge", 0.7, 0.5, (1 + 0.35 - 0.125) * 0.6},
                      LightCase{"beyond_the_spot", 0.5, 0.85, 1 + 0.25 - 0.2125}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim
