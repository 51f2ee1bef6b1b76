// What the studio's page is told about a world: poses along a line against the geometry of a
// circle, and the page's world text through the loader's bound.
#include "linesim/studio/world_views.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "sim/field_error.hpp"
#include "sim/world_file.hpp"

namespace linesim::studio {
namespace {

// A circle of radius 0.2 m drawn as two half arcs from (0, 0) heading 0 (along +x), turning
// left: its centre is 0.2 m to the left, at (0, -0.2); a quarter of the way round (s = pi/10)
// the pose is (0.2, -0.2) heading pi/2; half way, (0, -0.4) heading pi.
constexpr const char* kCircle = R"(
lines:
  - start: {x: 0, z: 0, heading: 0}
    segments:
      - {arc: 180, radius: 0.2}
      - {arc: 180, radius: 0.2}
)";

struct PoseCase {
    const char* name;
    double s_m;
    double x_m, z_m, heading_rad;
};

class PoseOnLine : public ::testing::TestWithParam<PoseCase> {};

TEST_P(PoseOnLine, FollowsTheCircle) {
    const sim::WorldDesc w = parse_page_world(kCircle, ".");
    const PoseCase& c = GetParam();
    const sim::Pose2 p = pose_on_line(w.lines[0], c.s_m);
    EXPECT_NEAR(p.x_m, c.x_m, 1e-12);
    EXPECT_NEAR(p.z_m, c.z_m, 1e-12);
    EXPECT_NEAR(p.heading_rad, c.heading_rad, 1e-12);
}

constexpr double kPi = std::numbers::pi;
INSTANTIATE_TEST_SUITE_P(
    Circle, PoseOnLine,
    ::testing::Values(PoseCase{"start", 0, 0, 0, 0}, PoseCase{"before_start_clamped", -1, 0, 0, 0},
                      PoseCase{"quarter", 0.2 * kPi / 2, 0.2, -0.2, kPi / 2},
                      PoseCase{"half_at_the_joint", 0.2 * kPi, 0, -0.4, kPi},
                      PoseCase{"three_quarters", 0.2 * kPi * 1.5, -0.2, -0.2, 1.5 * kPi},
                      PoseCase{"past_the_end_clamped", 10, 0, 0, 2 * kPi}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackJson, SaysClosedAndLength) {
    const std::string j = track_json(parse_page_world(kCircle, "."));
    EXPECT_NE(j.find("\"closed\":true"), std::string::npos) << j;
    // 2 pi r = 1.2566370614359172
    EXPECT_NE(j.find("\"length_m\":1.2566370614359172"), std::string::npos) << j;
}

TEST(PageWorld, RefusedLikeAWorldFile) {
    EXPECT_THROW(parse_page_world("lines: [{width: wide}]\n", "."), sim::WorldFileError);
    const std::string big(sim::kMaxWorldFileBytes + 1, '#');
    try {
        parse_page_world(big, ".");
        FAIL() << "a world text over the bound was read";
    } catch (const sim::WorldFileError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace linesim::studio
