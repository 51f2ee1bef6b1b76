// The top view reads at a glance: the path in dark ink a few pixels wide, a green ring at the
// start, orange arrows along the path, a scale bar with its label at the bottom left.
#include "sim/recorders/top_view.hpp"

#include <gtest/gtest.h>

#include "sim/world.hpp"
#include "sim/world_file.hpp"

namespace {

struct Px {
    int r, g, b;
};

Px at(const sim::RgbaImage& img, int u, int v) {
    const std::uint8_t* p = &img.pixels[4 * (static_cast<std::size_t>(v) * img.width + u)];
    return {p[0], p[1], p[2]};
}

// A 1 m floor at 4 mm per pixel (250 x 250); the robot drives 0.4 m straight along +x from
// (-0.2, 0), i.e. up the picture's middle column from row 175 to row 75.
TEST(TopView, PathStartArrowsScale) {
    const sim::WorldDesc desc = sim::parse_world(
        "floor: {size: [1, 1], color: [200, 200, 200]}\n"
        "robot: {start: {x: -0.2, z: 0, heading: 0}}\n"
        "output: {top_view: top.png}\n",
        "w.yaml", ".");
    const sim::World world(desc);
    sim::PathPicture picture(desc, world.floor());
    for (int k = 1; k <= 100; ++k) {
        sim::StepEvent e;
        e.step = k;
        e.pose = {-0.2 + 0.004 * k, 0.0, 0.0};
        picture.on_step(e);
    }
    const sim::RgbaImage img = picture.picture();
    ASSERT_EQ(img.width, 250);
    ASSERT_EQ(img.height, 250);
    // Path: dark at its middle, also one pixel to each side (wider than one pixel).
    for (int u : {124, 125, 126}) {
        EXPECT_LT(at(img, u, 130).r, 60) << u;
    }
    EXPECT_EQ(at(img, 140, 130).r, 200);  // bare floor beside it
    // Start ring around (125, 175): green on its radius (4 * 1 + 2 = 6 px).
    const Px ring = at(img, 131, 175);
    EXPECT_GT(ring.g, 100);
    EXPECT_LT(ring.r, 60);
    // Arrows: orange somewhere near the path.
    int orange = 0;
    for (int v = 60; v < 190; ++v) {
        for (int u = 110; u < 140; ++u) {
            const Px p = at(img, u, v);
            orange += p.r > 200 && p.g > 80 && p.g < 140 && p.b < 40;
        }
    }
    EXPECT_GT(orange, 0);
    // Scale bar: 1 m / 5 = 0.2 m = 50 px of ink on the bottom row of the bar, on white.
    int ink = 0;
    for (int u = 0; u < 80; ++u) {
        ink += at(img, u, 250 - 7).r < 60;
    }
    EXPECT_EQ(ink, 50);
    EXPECT_EQ(at(img, 5, 250 - 7).r, 255);
}

}  // namespace
