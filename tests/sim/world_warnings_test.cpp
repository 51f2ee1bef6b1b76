// Warnings a user needs: line colours the robot cannot see, a start far from every line, and
// the robot leaving the floor.
#include "sim/world_warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/line_follower.hpp"
#include "sim/robot_session.hpp"
#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace {

struct ColourCase {
    const char* name;
    const char* colour;  // as written in a world file
    bool warned;
};

class LineColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(LineColour, WarnedWhenNeverMarked) {
    const std::string yaml = std::string("lines: [{color: ") + GetParam().colour +
                             ", segments: [{straight: 0.3}, {straight: 0.3}]}]\n";
    const std::vector<std::string> w =
        sim::line_colour_warnings(sim::parse_world(yaml, "w.yaml", "."));
    // Two segments of one colour: at most one warning, naming the first.
    ASSERT_EQ(w.size(), GetParam().warned ? 1u : 0u);
    if (GetParam().warned) {
        EXPECT_EQ(w[0].rfind("world: warning: w.yaml: lines[0].segments[0]: colour [", 0), 0u)
            << w[0];
    }
}

// The named line colours sit inside the hue windows; green (hue 141), white, black and grey
// have no window or no saturation; magenta's hue 300 lies outside every window; [200, 150,
// 150] has hue 0 but (S - min) / S = 0.13, far below the 0.7 the rule asks.
INSTANTIATE_TEST_SUITE_P(
    Warnings, LineColour,
    ::testing::Values(ColourCase{"red", "red", false}, ColourCase{"yellow", "yellow", false},
                      ColourCase{"blue", "blue", false}, ColourCase{"green", "green", true},
                      ColourCase{"white", "white", true}, ColourCase{"black", "black", true},
                      ColourCase{"grey", "grey", true},
                      ColourCase{"magenta", "[255, 0, 255]", true},
                      ColourCase{"pale_red", "[200, 150, 150]", true},
                      ColourCase{"dark_blue", "[0, 0, 90]", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Warnings, OneLinePerColourOfALine) {
    const auto w = sim::line_colour_warnings(sim::parse_world(
        "lines:\n"
        "  - {color: red, segments: [{straight: 1}, {straight: 1, color: green}, {straight: 1, "
        "color: white}, {straight: 1, color: green}]}\n"
        "  - {color: black, segments: [{straight: 1}]}\n",
        "w.yaml", "."));
    ASSERT_EQ(w.size(), 3u);
    EXPECT_NE(w[0].find("lines[0].segments[1]: colour [30, 170, 60]"), std::string::npos);
    EXPECT_NE(w[1].find("lines[0].segments[2]: colour [255, 255, 255]"), std::string::npos);
    EXPECT_NE(w[2].find("lines[1].segments[0]: colour [0, 0, 0]"), std::string::npos);
}

struct RunCase {
    const char* name;
    const char* yaml;
    bool started_off_line;
    bool left_floor;
    const char* warning;  // expected on stderr, or "" for none
};

class RunWarnings : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunWarnings, FlagAndOneLine) {
    scratch::Dir dir;
    sim::preload_world(sim::parse_world(GetParam().yaml, "w.yaml", "."));
    reset_line_follower_state();
    std::string err;
    int status = -1;
    {
        scratch::Capture e(stderr);
        scratch::Capture out(stdout);
        status = line_follower_main();
        out.finish();
        err = e.finish();
    }
    EXPECT_EQ(status, 0);  // the controller's, whatever the warnings
    const sim::RunMetrics& m = sim::last_run_result().metrics;
    EXPECT_EQ(m.started_off_line, GetParam().started_off_line);
    EXPECT_EQ(m.left_floor, GetParam().left_floor);
    int warnings = 0;
    for (std::size_t at = err.find("warning:"); at != std::string::npos;
         at = err.find("warning:", at + 1)) {
        ++warnings;
    }
    const std::string expected = GetParam().warning;
    EXPECT_EQ(warnings, expected.empty() ? 0 : 1) << err;
    if (!expected.empty()) {
        EXPECT_NE(err.find(expected), std::string::npos) << err;
    }
}

// "Far" is more than 0.1 m from every line.
INSTANTIATE_TEST_SUITE_P(
    Warnings, RunWarnings,
    ::testing::Values(
        RunCase{"on_the_line", "duration: 2\nlines: [{segments: [{straight: 0.5}]}]\n", false,
                false, ""},
        RunCase{"near_enough",
                "duration: 2\nlines: [{segments: [{straight: 0.5}]}]\n"
                "robot: {start: {x: 0.1, z: 0.1}}\n",
                false, false, ""},
        RunCase{"far_from_the_line",
                "duration: 2\nlines: [{segments: [{straight: 0.5}]}]\n"
                "robot: {start: {x: 0.1, z: 0.3}}\n",
                true, false, "the robot starts at (0.1, 0.3), 0.300 m from the nearest line"},
        RunCase{"no_line_at_all", "duration: 2\n", true, false,
                "the floor has no line for the robot to follow"},
        // Wheels of 0.5 m turn 4.71 rad/s into 2.4 m/s: off a 0.2 m floor within the second.
        RunCase{"leaves_the_floor",
                "duration: 1\nfloor: {size: [0.2, 0.2]}\nlines: [{segments: [{straight: 0.05}]}]\n"
                "robot: {wheel_radius: 0.5}\n",
                false, true, "the robot left the floor at t = "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
