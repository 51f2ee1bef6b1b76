// The summary printed on stderr, as a function of the run's figures.
#include "sim/recorders/summary_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One row of the table: the lap and measurement figures put into RunMetrics and the lines the
// summary should then print. The test fixes every other figure in the metrics.
struct TextCase {
    const char* name;
    bool counted;
    double fraction;
    long long completed;
    bool measured;
    const char* path_line;  // expected third line, and the lap times' line if any
    bool line_line;         // whether a "line:" line is printed
    // It defaults to empty, so most rows leave it out. Because rows use aggregate initialisation,
    // a row that sets steps must still pass laps first, as one_step does with {}.
    std::vector<double> laps = {};
    // The default 125 keeps the counts plural; only a count of 1 prints step and frame without an
    // s.
    long long steps = 125;  // steps and frames
};

class SummaryText : public ::testing::TestWithParam<TextCase> {};

// Builds the metrics from the row, assembles the expected text line by line in printed order and
// compares the whole string, so any extra, missing or reordered line fails.
TEST_P(SummaryText, Lines) {
    const TextCase& c = GetParam();
    sim::RunMetrics m;
    m.steps = c.steps;
    // A robot time of 2 s against the wall time of 0.5 s passed to summary_text gives the 4x real
    // time in the expected run line.
    m.robot_time_s = 2;
    m.distance_travelled_m = 0.25;
    m.laps_counted = c.counted;
    m.lap_fraction = c.fraction;
    m.laps_completed = c.completed;
    // An unmeasured run has no measured steps and NaN distances, and its row also expects no line:
    // line.
    m.measured_steps = c.measured ? 125 : 0;
    m.mean_distance_m = c.measured ? 0.00125 : NAN;
    m.max_distance_m = c.measured ? 0.0025 : NAN;
    // Lap times go in as given. One entry prints without a best, three add their minimum, and
    // twelve are cut after ten with the minimum taken over all twelve. With laps not counted, the
    // single entry prints as a finish time instead.
    m.lap_times_s = c.laps;
    m.frames = c.steps;
    m.line_lost_s = 0.5;
    // The same count and plural suffix serve both steps and frames, since frames is set equal to
    // steps.
    const std::string n = std::to_string(c.steps), s = c.steps == 1 ? "" : "s";
    std::string expected = "world: w.yaml\nrun: " + n + " step" + s +
                           ", robot time 2.000 s, wall time 0.500 s, 4x real time\n" + c.path_line;
    // Rows with a measurement expect the mean and max from 0.00125 m and 0.0025 m, shown in
    // millimetres.
    if (c.line_line) {
        expected += "line: distance from centre to nearest line centre: mean 1.2 mm, max 2.5 mm\n";
    }
    // The camera line ends the text; line_lost_s of 0.5 prints with three decimals as 0.500 s.
    expected += "camera: " + n + " frame" + s + ", no line in view for 0.500 s\n";
    // The second argument appears as the world line and the third as the wall time.
    EXPECT_EQ(sim::summary_text(m, "w.yaml", 0.5), expected);
}

// 1000 * 0.00125 = 1.25 prints as 1.2 (round half to even of the binary value just below).
INSTANTIATE_TEST_SUITE_P(
    Summary, SummaryText,
    ::testing::Values(TextCase{"one_lap", true, 1.38, 1, true,
                               "path: 0.250 m travelled, 1 lap completed (1.38)\n", true},
                      TextCase{"two_laps", true, 2.5, 2, true,
                               "path: 0.250 m travelled, 2 laps completed (2.50)\n", true},
                      TextCase{"none_yet", true, 0.75, 0, true,
                               "path: 0.250 m travelled, 0 laps completed (0.75)\n", true},
                      TextCase{"backwards", true, -1.25, 0, true,
                               "path: 0.250 m travelled, 0 laps completed (-1.25)\n", true},
                      TextCase{"not_counted", false, 0, 0, true,
                               "path: 0.250 m travelled, laps not counted\n", true},
                      TextCase{"nothing_measured", false, 0, 0, false,
                               "path: 0.250 m travelled, laps not counted\n", false},
                      TextCase{"one_lap_timed",
                               true,
                               1.5,
                               1,
                               true,
                               "path: 0.250 m travelled, 1 lap completed (1.50)\n"
                               "lap times: 43.480 s\n",
                               true,
                               {43.48}},
                      TextCase{"best_of_three",
                               true,
                               3.5,
                               3,
                               true,
                               "path: 0.250 m travelled, 3 laps completed (3.50)\n"
                               "lap times: 12.500 s, 11.750 s, 12.000 s; best 11.750 s\n",
                               true,
                               {12.5, 11.75, 12}},
                      // Beyond ten laps the list is cut; the best is of all of them.
                      TextCase{"many_laps",
                               true,
                               12.5,
                               12,
                               true,
                               "path: 0.250 m travelled, 12 laps completed (12.50)\n"
                               "lap times: 2.000 s, 2.000 s, 2.000 s, 2.000 s, 2.000 s, 2.000 s, "
                               "2.000 s, 2.000 s, 2.000 s, 2.000 s, ... (12 laps); best 1.500 s\n",
                               true,
                               {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1.5}},
                      // An open course with a finish: its time.
                      TextCase{"finish",
                               false,
                               0,
                               0,
                               true,
                               "path: 0.250 m travelled, laps not counted\nfinish: 9.875 s\n",
                               true,
                               {9.875}},
                      // One step: one frame.
                      TextCase{"one_step",
                               true,
                               0.01,
                               0,
                               true,
                               "path: 0.250 m travelled, 0 laps completed (0.01)\n",
                               true,
                               {},
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
