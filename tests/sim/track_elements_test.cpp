// The track elements beyond straights and arcs: corners (a turn on the spot), gaps (line not
// drawn), side markers (drawn beside the line, not part of it), and the lines they make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "sim/track.hpp"
#include "sim/world.hpp"
#include "sim/world_file.hpp"

namespace {

double cosd(double deg) {
    return std::cos(deg * sim::kDegToRad);
}
double sind(double deg) {
    return std::sin(deg * sim::kDegToRad);
}

// A square of side 0.3 m made of straights and 90-degree corners closes; with 89-degree
// corners it does not.
struct ShapeCase {
    const char* name;
    const char* segments;
    double length_m;
    bool closed;
    double end_x_m, end_z_m, end_heading_deg;
};

class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, LengthEndAndClosure) {
    const ShapeCase& c = GetParam();
    const sim::WorldDesc w =
        sim::parse_world(std::string("lines: [{segments: ") + c.segments + "}]\n", "w.yaml", ".");
    const sim::Track t(w.lines);
    EXPECT_NEAR(t.line_length(0), c.length_m, 1e-12);
    EXPECT_EQ(t.line_closed(0), c.closed);
    const sim::Pose2 e = sim::line_end(w.lines[0]);
    EXPECT_NEAR(e.x_m, c.end_x_m, 1e-12);
    EXPECT_NEAR(e.z_m, c.end_z_m, 1e-12);
    EXPECT_NEAR(e.heading_rad, c.end_heading_deg * sim::kDegToRad, 1e-12);
}

// Heading 0 runs along +x; a left turn of 90 degrees then runs along -z.
INSTANTIATE_TEST_SUITE_P(
    Elements, Shapes,
    ::testing::Values(
        ShapeCase{"square",
                  "[{straight: 0.3}, {corner: 90}, {straight: 0.3}, {corner: 90}, "
                  "{straight: 0.3}, {corner: 90}, {straight: 0.3}, {corner: 90}]",
                  1.2, true, 0, 0, 360},
        ShapeCase{"square_with_a_gap",
                  "[{straight: 0.1}, {gap: 0.1}, {straight: 0.1}, "
                  "{corner: -90}, {straight: 0.3}, {corner: -90}, "
                  "{straight: 0.3}, {corner: -90}, {straight: 0.3}, "
                  "{corner: -90}]",
                  1.2, true, 0, 0, -360},
        // Headings 0, 89, 178, 267 degrees: the sides' vectors 0.3 (cos h, -sin h) sum up.
        ShapeCase{"almost_square",
                  "[{straight: 0.3}, {corner: 89}, {straight: 0.3}, {corner: 89}, "
                  "{straight: 0.3}, {corner: 89}, {straight: 0.3}, {corner: 89}]",
                  1.2, false, 0.3 * (1 + cosd(89) + cosd(178) + cosd(267)),
                  -0.3 * (0 + sind(89) + sind(178) + sind(267)), 356},
        ShapeCase{"corner_on_the_spot", "[{straight: 0.2}, {corner: 180}]", 0.2, false, 0.2, 0,
                  180}),
    [](const auto& info) { return std::string(info.param.name); });

// The floor as drawn, 2 mm texels: the line's coverage byte at (x, z).
int coverage_at(const sim::World& world, double x, double z) {
    const sim::MipLevel& l0 = world.floor().levels()[0];
    const int i = static_cast<int>(std::floor((z - world.floor().z_min_m()) / l0.texel_z_m));
    const int j = static_cast<int>(std::floor((world.floor().x_max_m() - x) / l0.texel_x_m));
    return static_cast<int>(l0.at(i, j) >> 24);
}

// From (-0.4, 0) along +x: 0.2 m drawn, a gap of 0.2 m, 0.2 m drawn, a left corner, 0.2 m
// along -z. Markers (2 cm wide, 4 cm long, centred 6 cm aside) 0.1 m along on the left (at
// z = -0.06, left of +x being -z), in blue, and 0.5 m along on the right (z = +0.06).
TEST(Elements, GapsAndMarkersOnTheFloor) {
    const sim::World world(sim::parse_world(R"(
floor: {size: [1, 1], texel: 0.002}
lines:
  - start: {x: -0.4, z: 0, heading: 0}
    segments: [{straight: 0.2}, {gap: 0.2}, {straight: 0.2}, {corner: 90}, {straight: 0.2}]
    markers: [{at: 0.1, side: left, color: blue}, {at: 0.5, side: right}]
)",
                                            "w.yaml", "."));
    EXPECT_EQ(coverage_at(world, -0.301, 0.001), 255);   // first straight
    EXPECT_EQ(coverage_at(world, -0.101, 0.001), 0);     // the gap: not drawn
    EXPECT_EQ(coverage_at(world, 0.099, 0.001), 255);    // after the gap
    EXPECT_EQ(coverage_at(world, 0.201, -0.101), 255);   // after the corner, along -z
    EXPECT_EQ(coverage_at(world, -0.301, -0.059), 255);  // the left marker
    EXPECT_EQ(coverage_at(world, -0.301, 0.059), 0);     // nothing on the right there
    EXPECT_EQ(coverage_at(world, 0.099, 0.059), 255);    // the right marker at 0.5 m
    EXPECT_EQ(coverage_at(world, -0.301, -0.035), 0);    // between line and marker: floor
    const sim::MipLevel& l0 = world.floor().levels()[0];
    const int i = static_cast<int>(std::floor((-0.059 - world.floor().z_min_m()) / 0.002));
    const int j = static_cast<int>(std::floor((world.floor().x_max_m() + 0.301) / 0.002));
    EXPECT_EQ(l0.at(i, j) & 0xFF, 220u) << "the marker is blue (40, 40, 220)";
    // The gap is still part of the line: its centre is on it, and the marker is not.
    EXPECT_NEAR(world.track().distance_to_line(-0.101, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(world.track().distance_to_line(-0.301, -0.06), 0.06, 1e-12);
}

}  // namespace
