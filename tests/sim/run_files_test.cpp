// summary.json and trajectory.csv agree with what the controller itself wrote: Robot.m's rows
// and the console's lines, step by step.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "controller/line_follower.hpp"
#include "sim/robot_session.hpp"
#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace {

// Splits text at newlines; a final newline adds no empty last line, so "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Splits a CSV row at commas and keeps empty cells between commas, so "1,,3" gives three cells.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(row);
    while (std::getline(in, cell, ',')) {
        out.push_back(cell);
    }
    // getline yields nothing after a final comma, so "1,2," would give only two cells; the empty
    // last cell is added so a row ending in an empty cell still counts all its cells.
    if (!row.empty() && row.back() == ',') {
        out.emplace_back();
    }
    return out;
}

// Rewrites a number as printf's %f prints it, with six decimals, so "0.0205" becomes "0.020500";
// Robot.m and the console are compared through this.
std::string f6(const std::string& number) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", std::stod(number));
    return buf;
}

struct RunFilesCase {
    const char* name;
    const char* noise;  // the default world's noise settings, replaced
};

class RunFiles : public ::testing::TestWithParam<RunFilesCase> {};

TEST_P(RunFiles, AgreeWithRobotMAndConsole) {
    scratch::Dir dir;
    std::string yaml = sim::default_world_text();
    // If "duration: 60" is not in the default text, find gives npos and replace throws, so a
    // changed default world fails here.
    yaml.replace(yaml.find("duration: 60"), 12, "duration: 3");
    yaml += "\noutput: {summary: summary.json, trajectory: trajectory.csv}\n";
    // Swaps the default world's noise settings for the case's own.
    yaml.replace(yaml.find("  camera: 0\n  wheel_speed: 0"), 29, GetParam().noise);
    sim::preload_world(sim::parse_world(yaml, "default.yaml", "."));
    reset_line_follower_state();
    std::string console;
    {
        // Both streams are captured while the controller runs; stdout becomes the console text
        // checked below, and stderr is dropped.
        scratch::Capture err(stderr);
        scratch::Capture out(stdout);
        EXPECT_EQ(line_follower_main(), 0);
        console = out.finish();
        err.finish();
    }
    const std::vector<std::string> robot_m = lines_of(scratch::read_file("Robot.m"));
    const std::vector<std::string> csv = lines_of(scratch::read_file("trajectory.csv"));
    const std::string json = scratch::read_file("summary.json");

    // Robot.m: "A = [", one row per step, 14 footer lines.
    const std::size_t steps = robot_m.size() - 15;
    // A header line plus one row per step.
    ASSERT_EQ(csv.size(), steps + 1);
    EXPECT_EQ(csv[0],
              "time_s,x_m,z_m,heading_rad,omega_left_rad_s,omega_right_rad_s,"
              "distance_to_line_mm,line_pixels");
    EXPECT_NE(json.find("\"steps\": " + std::to_string(steps) + ",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"end_reason\": \"duration\""), std::string::npos) << json;

    // The console: the size line, then two lines per step; the second carries the wheels.
    const std::vector<std::string> con = lines_of(console);
    ASSERT_EQ(con.size(), 1 + 2 * steps);
    for (std::size_t k = 1; k <= steps; ++k) {
        const std::vector<std::string> c = cells_of(csv[k]);
        ASSERT_EQ(c.size(), 8u) << csv[k];
        // Robot.m logs time, z, x, omegaL, omegaR with %f (its time a running sum).
        const std::string expected_row =
            f6(c[0]) + " " + f6(c[2]) + " " + f6(c[1]) + " " + f6(c[4]) + " " + f6(c[5]);
        EXPECT_EQ(robot_m[k], expected_row) << "step " << k;
        const std::string wheels = "omegaL = " + f6(c[4]) + ", omegaR = " + f6(c[5]);
        EXPECT_NE(con[2 * k].find(wheels), std::string::npos)
            << "step " << k << ": " << con[2 * k] << " vs " << wheels;
        // An empty cell here would mean the step had no distance measured or no frame rendered.
        EXPECT_FALSE(c[6].empty()) << "distance measured at step " << k;
        EXPECT_FALSE(c[7].empty()) << "a frame rendered at step " << k;
    }
}

// The default case puts back the same noise text it replaces, so that run keeps the default
// world's settings.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RunFiles,
    ::testing::Values(RunFilesCase{"default_world", "  camera: 0\n  wheel_speed: 0"},
                      // Noise moves the wheels off their commands.
                      RunFilesCase{"noisy", "  camera: 6\n  wheel_speed: 0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
