// summary.json: the exact text for chosen figures, and what a run writes when an output fails.
#include "sim/recorders/summary_json.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "controller/line_follower.hpp"
#include "sim/robot_session.hpp"
#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Figures with exact binary values (multiples of powers of two) so that the expected text
// follows from them by hand.
sim::RunMetrics some_metrics() {
    sim::RunMetrics m;
    m.steps = 250;
    m.robot_time_s = 4;
    m.distance_travelled_m = 0.375;
    m.laps_counted = true;
    m.lap_fraction = 1.375;
    m.laps_completed = 1;
    m.measured_steps = 250;
    m.mean_distance_m = 0.0015;  // not exact, but 1000 times it rounds to 1.5
    m.max_distance_m = 0.003;
    m.frames = 250;
    m.line_lost_s = 0;
    return m;
}

struct JsonCase {
    const char* name;
    void (*change)(sim::RunMetrics&, sim::RunOutcome&);
    std::string expected;
};

std::string json_of(const sim::RunMetrics& m, const sim::RunOutcome& base) {
    sim::RunOutcome o = base;
    o.metrics = &m;
    return sim::summary_json_text(o);
}

// The body shared by the cases, with the parts a case changes as placeholders.
std::string expected_json(const std::string& world, const std::string& end, const std::string& laps,
                          const std::string& distances, const std::string& lost,
                          const std::string& flags, const std::string& failed) {
    return "{\n  \"world\": " + world +
           ",\n  \"steps\": 250,\n  \"robot_time_s\": 4,\n  \"wall_time_s\": 0.5,\n"
           "  \"end_reason\": \"" +
           end + "\",\n  \"distance_travelled_m\": 0.375,\n" + laps + distances + lost + flags +
           "  \"outputs_failed\": " + failed + "\n}\n";
}

const std::string kLaps =
    "  \"laps_counted\": true,\n  \"laps_completed\": 1,\n  \"lap_fraction\": 1.375,\n";
// 1000 * 0.0015 and 1000 * 0.003 in double are 1.5 and 3 exactly after rounding.
const std::string kDistances =
    "  \"mean_distance_mm\": 1.5,\n  \"max_distance_mm\": 3,\n  \"distance_to\": "
    "\"line_centre\",\n  \"frames\": 250,\n";
const std::string kNotLost = "  \"line_lost_s\": 0,\n  \"line_lost\": false,\n";
const std::string kNoFlags = "  \"started_off_line\": false,\n  \"left_floor\": false,\n";

class SummaryJsonText : public ::testing::TestWithParam<JsonCase> {};

TEST_P(SummaryJsonText, Exact) {
    sim::RunMetrics m = some_metrics();
    sim::RunOutcome o;
    o.world_name = "w.yaml";
    o.end_reason = sim::EndReason::duration;
    o.wall_time_s = 0.5;
    GetParam().change(m, o);
    EXPECT_EQ(json_of(m, o), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Summary, SummaryJsonText,
    ::testing::Values(
        JsonCase{
            "laps_counted", [](sim::RunMetrics&, sim::RunOutcome&) {},
            expected_json("\"w.yaml\"", "duration", kLaps, kDistances, kNotLost, kNoFlags, "[]")},
        // Backwards: a negative fraction, no lap completed.
        JsonCase{"driven_backwards",
                 [](sim::RunMetrics& m, sim::RunOutcome&) {
                     m.lap_fraction = -0.25;
                     m.laps_completed = 0;
                 },
                 expected_json("\"w.yaml\"", "duration",
                               "  \"laps_counted\": true,\n  \"laps_completed\": 0,\n  "
                               "\"lap_fraction\": -0.25,\n",
                               kDistances, kNotLost, kNoFlags, "[]")},
        // Not counted: 0 laps and a null fraction; never measured: null distances, and a
        // floor without a centre line measures to line pixels.
        JsonCase{"nothing_measured",
                 [](sim::RunMetrics& m, sim::RunOutcome& o) {
                     m.laps_counted = false;
                     m.laps_completed = 0;
                     m.lap_fraction = 0;
                     m.measured_steps = 0;
                     m.mean_distance_m = kNaN;
                     m.max_distance_m = kNaN;
                     m.distance_to_centre = false;
                     m.line_lost_s = 4;
                     m.started_off_line = true;
                     m.left_floor = true;
                     o.end_reason = sim::EndReason::signal;
                 },
                 expected_json("\"w.yaml\"", "signal",
                               "  \"laps_counted\": false,\n  \"laps_completed\": 0,\n  "
                               "\"lap_fraction\": null,\n",
                               "  \"mean_distance_mm\": null,\n  \"max_distance_mm\": null,\n  "
                               "\"distance_to\": \"line_pixel\",\n  \"frames\": 250,\n",
                               "  \"line_lost_s\": 4,\n  \"line_lost\": true,\n",
                               "  \"started_off_line\": true,\n  \"left_floor\": true,\n", "[]")},
        // Names are escaped; failed outputs listed in order.
        JsonCase{"escaped_names_and_failures",
                 [](sim::RunMetrics&, sim::RunOutcome& o) {
                     o.world_name = "a \"b\"\\c\nd";
                     o.end_reason = sim::EndReason::controller;
                     o.outputs_failed = {"top.png", "replay \"1\".html"};
                 },
                 expected_json("\"a \\\"b\\\"\\\\c\\u000ad\"", "controller", kLaps, kDistances,
                               kNotLost, kNoFlags, "[\"top.png\", \"replay \\\"1\\\".html\"]")}),
    [](const auto& info) { return std::string(info.param.name); });

// A number that needs all 17 digits comes back exactly.
TEST(SummaryJson, NumbersRoundTrip) {
    sim::RunMetrics m = some_metrics();
    m.distance_travelled_m = 0.1 + 0.2;  // 0.30000000000000004
    sim::RunOutcome o;
    const std::string text = json_of(m, o);
    const std::string key = "\"distance_travelled_m\": ";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stod(text.substr(at + key.size())), 0.1 + 0.2);
    EXPECT_NE(text.find("0.30000000000000004,"), std::string::npos) << text;
}

// Takes a folder away at the run's first step, after the outputs were checked.
class RemoveAtFirstStep : public sim::Recorder {
  public:
    explicit RemoveAtFirstStep(const char* folder) : folder_(folder) {}
    void on_step(const sim::StepEvent& e) override {
        if (e.step == 1) {
            rmdir(folder_);
        }
    }

  private:
    const char* folder_;
};

// Runs the controller on `yaml` in the current directory, removing `folder` at the first step.
int run_in_here(const std::string& yaml, const char* folder, std::string& err) {
    sim::preload_world(sim::parse_world(yaml, "w.yaml", "."));
    RemoveAtFirstStep remove(folder);
    sim::add_session_recorder(&remove);
    reset_line_follower_state();
    scratch::Capture e(stderr);
    scratch::Capture out(stdout);
    const int status = line_follower_main();
    out.finish();
    err = e.finish();
    return status;
}

// An output that cannot be written at the end (its folder went away during the run) is one
// line on stderr and is listed in summary.json; the run's status stays the controller's.
TEST(SummaryJson, OutputThatFailsIsListed) {
    scratch::Dir dir;
    ASSERT_EQ(mkdir("gone", 0755), 0);
    std::string err;
    const int status = run_in_here(
        "duration: 0.5\noutput: {top_view: gone/top.png, summary: "
        "summary.json}\n",
        "gone", err);
    EXPECT_EQ(status, 0);
    EXPECT_NE(err.find("world: could not write the top view gone/top.png (No such file or "
                       "directory)\n"),
              std::string::npos)
        << err;
    const std::string json = scratch::read_file("summary.json");
    EXPECT_NE(json.find("\"outputs_failed\": [\"gone/top.png\"]\n}\n"), std::string::npos) << json;
    EXPECT_EQ(sim::last_run_result().outputs_failed, std::vector<std::string>{"gone/top.png"});
}

}  // namespace
