// summary.json as the world writes it, read back; and the --require-* criteria judged on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linesim/run/criteria.hpp"
#include "linesim/run/summary_json.hpp"

namespace {

// Keys in the world's order, with nulls where laps are not counted and nothing was measured.
const char* const kSummary = R"({
  "world": "w.yaml",
  "steps": 188,
  "robot_time_s": 3.008,
  "wall_time_s": 0.001082896,
  "end_reason": "duration",
  "distance_travelled_m": 0.28889256000000046,
  "laps_counted": true,
  "laps_completed": 2,
  "lap_fraction": 2.06879746736129792,
  "lap_times_s": [12.5, 11.75],
  "best_lap_s": 11.75,
  "first_lap_s": 12.5,
  "mean_distance_mm": 0.7661484133212669,
  "max_distance_mm": 1.5363719579130748,
  "distance_to": "line_centre",
  "frames": 188,
  "line_lost_s": 0.032,
  "line_lost": true,
  "started_off_line": false,
  "left_floor": false,
  "outputs_failed": ["replay.html"]
})";

// Reads kSummary and checks most of its fields. The optional ones are dereferenced, so they must
// come back set when their key holds a number.
TEST(SummaryJson, EveryFieldRead) {
    const linesim::RunSummary s = linesim::parse_summary_json(kSummary, "summary.json");
    EXPECT_EQ(s.world, "w.yaml");
    EXPECT_EQ(s.steps, 188);
    // Doubles are compared with exact equality, so the parser must produce the same double the
    // compiler makes from each literal.
    EXPECT_EQ(s.robot_time_s, 3.008);
    EXPECT_EQ(s.end_reason, "duration");
    EXPECT_EQ(s.distance_travelled_m, 0.28889256000000046);  // round trip, bit for bit
    EXPECT_TRUE(s.laps_counted);
    EXPECT_EQ(s.laps_completed, 2);
    // 2.06879746736129792 has more digits than a double keeps, so the parser and the compiler must
    // round it to the same value.
    EXPECT_EQ(*s.lap_fraction, 2.06879746736129792);
    EXPECT_EQ(s.lap_times_s, (std::vector<double>{12.5, 11.75}));
    EXPECT_EQ(*s.best_lap_s, 11.75);
    EXPECT_EQ(*s.first_lap_s, 12.5);
    EXPECT_EQ(*s.mean_distance_mm, 0.7661484133212669);
    EXPECT_EQ(s.distance_to, "line_centre");
    EXPECT_EQ(s.line_lost_s, 0.032);
    EXPECT_TRUE(s.line_lost);
    EXPECT_FALSE(s.left_floor);
    // ASSERT rather than EXPECT, so element 0 is never read from an empty vector.
    ASSERT_EQ(s.outputs_failed.size(), 1u);
    EXPECT_EQ(s.outputs_failed[0], "replay.html");
}

// Each listed key keeps its name but gets null as its value: the substring up to ':' keeps the
// quoted key, so "best_lap_s": 11.75 becomes "best_lap_s": null.
TEST(SummaryJson, NullsAreNoValue) {
    std::string text = kSummary;
    for (const char* key :
         {"\"lap_fraction\": 2.06879746736129792", "\"mean_distance_mm\": 0.7661484133212669",
          "\"max_distance_mm\": 1.5363719579130748", "\"best_lap_s\": 11.75",
          "\"first_lap_s\": 12.5"}) {
        const std::string k = key;
        // The value is part of each search string so the match lands on the right key; 11.75 alone
        // would first be found inside lap_times_s. Each pair appears once in kSummary, so find
        // succeeds.
        text.replace(text.find(k), k.size(), k.substr(0, k.find(':')) + ": null");
    }
    const linesim::RunSummary s = linesim::parse_summary_json(text, "summary.json");
    EXPECT_FALSE(s.lap_fraction.has_value());
    EXPECT_FALSE(s.mean_distance_mm.has_value());
    EXPECT_FALSE(s.max_distance_mm.has_value());
    EXPECT_FALSE(s.best_lap_s.has_value());
    EXPECT_FALSE(s.first_lap_s.has_value());
}

// A summary.json written before the lap times existed still reads, without them.
TEST(SummaryJson, OlderSummaryWithoutLapTimes) {
    std::string text = kSummary;
    const std::string laps =
        "  \"lap_times_s\": [12.5, 11.75],\n  \"best_lap_s\": 11.75,\n  \"first_lap_s\": 12.5,\n";
    // If kSummary's layout changes and the three lines are not found together, the test stops here
    // instead of passing npos to erase.
    ASSERT_NE(text.find(laps), std::string::npos);
    text.erase(text.find(laps), laps.size());
    const linesim::RunSummary s = linesim::parse_summary_json(text, "summary.json");
    // With the keys gone, lap_times_s is empty and best_lap_s is unset, while laps_completed is
    // still read from its own key.
    EXPECT_TRUE(s.lap_times_s.empty());
    EXPECT_FALSE(s.best_lap_s.has_value());
    EXPECT_EQ(s.laps_completed, 2);
}

// One malformed summary: a text to replace once in kSummary, its replacement, and a substring the
// SummaryError message must contain. The name becomes the test name.
struct BadSummary {
    const char* name;
    const char* from;  // replaced in kSummary ...
    const char* to;    // ... by this
    const char* message;
};

class BadSummaries : public testing::TestWithParam<BadSummary> {};

TEST_P(BadSummaries, OneLineNamingTheKey) {
    std::string text = kSummary;
    // Only the first occurrence is replaced; each from string used here appears once in kSummary.
    text.replace(text.find(GetParam().from), std::string(GetParam().from).size(), GetParam().to);
    // FAIL is reached only when parsing does not throw. An exception of another type escapes the
    // catch, and gtest reports it as a failure.
    try {
        linesim::parse_summary_json(text, "s.json");
        FAIL() << "accepted " << text;
    } catch (const linesim::SummaryError& e) {
        // The message is matched as a substring, so the cases can give only the part they care
        // about.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    SummaryJson, BadSummaries,
    testing::Values(
        BadSummary{"MissingKey", "\"steps\": 188,", "",
                   "s.json:1: steps: expected a value, got no such field"},
        BadSummary{"TextForNumber", "\"steps\": 188", "\"steps\": \"many\"",
                   "s.json:3: steps: expected an integer, got \"many\""},
        BadSummary{"FractionForInteger", "\"frames\": 188", "\"frames\": 1.5",
                   "frames: expected an integer"},
        BadSummary{"TextInLapTimes", "[12.5, 11.75]", "[12.5, \"fast\"]",
                   "lap_times_s: expected an array of numbers"},
        BadSummary{"NumberForLapTimes", "[12.5, 11.75]", "12.5",
                   "lap_times_s: expected an array of numbers"},
        BadSummary{"NumberForFlag", "\"line_lost\": true", "\"line_lost\": 1",
                   "line_lost: expected true or false"},
        BadSummary{"ObjectForList", "[\"replay.html\"]", "{}", "outputs_failed: expected an array"},
        BadSummary{"Truncated", "\"left_floor\": false,", "\"left_floor\": [", "not JSON"},
        BadSummary{"NotAnObject", "{\n  \"world\"", "[\n  \"world\"", "not JSON"}),
    [](const testing::TestParamInfo<BadSummary>& info) { return std::string(info.param.name); });

// Only the exception type is checked, for a path where no file is expected to exist.
TEST(SummaryJson, MissingFileIsOneLine) {
    EXPECT_THROW(linesim::read_summary_json("/nonexistent/summary.json"), linesim::SummaryError);
}

// One --require-* check: bounds for the four criteria, the summary fields to override, and the
// expected prefixes of the unmet lines. Trailing bounds left out are nullopt, so {3, nullopt,
// nullopt} sets no lap-time bound. best_lap_s defaults to kSummary's 11.75.
struct CriteriaCase {
    const char* name;
    // As kCriteria: laps, mean distance, lost, lap time.
    std::array<std::optional<double>, linesim::kCriterionCount> bounds;
    bool laps_counted;
    std::optional<double> mean_mm;
    std::vector<std::string> unmet;  // the start of each line expected
    std::optional<double> best_lap_s = 11.75;
};

class CriteriaCases : public testing::TestWithParam<CriteriaCase> {};

TEST_P(CriteriaCases, UnmetListed) {
    linesim::RunSummary s =
        linesim::parse_summary_json(kSummary, "s.json");  // 2 laps, 0.766 mm, 0.032 s
    // Only these three fields change; laps_completed stays 2 and line_lost_s stays 0.032, as read
    // from kSummary.
    s.laps_counted = GetParam().laps_counted;
    s.mean_distance_mm = GetParam().mean_mm;
    s.best_lap_s = GetParam().best_lap_s;
    const std::vector<std::string> unmet =
        linesim::unmet_criteria(linesim::Criteria{GetParam().bounds}, s);
    // The counts must match before the loop indexes both vectors.
    ASSERT_EQ(unmet.size(), GetParam().unmet.size());
    for (std::size_t i = 0; i < unmet.size(); ++i) {
        // rfind from position 0 can only match at the start, so this is a starts-with test: each
        // unmet line must begin with its expected prefix.
        EXPECT_EQ(unmet[i].rfind(GetParam().unmet[i], 0), 0u) << unmet[i];
    }
}

// AllMetAtTheirBounds sets each bound to the summary's own value (2 laps, 0.7661... mm, 0.032 s,
// 11.75 s) and expects nothing unmet, so a value equal to its bound meets it. AllFourUnmet fixes
// the line order as laps, mean distance, line lost, lap time. NoLapTimed clears best_lap_s in its
// last field.
INSTANTIATE_TEST_SUITE_P(
    Criteria, CriteriaCases,
    testing::Values(CriteriaCase{"NoneAsked", {}, true, 0.766, {}},
                    CriteriaCase{"AllMetAtTheirBounds",
                                 {2, 0.7661484133212669, 0.032, 11.75},
                                 true,
                                 0.7661484133212669,
                                 {}},
                    CriteriaCase{"TooFewLaps",
                                 {3, std::nullopt, std::nullopt},
                                 true,
                                 0.766,
                                 {"--require-laps 3: 2 laps completed"}},
                    CriteriaCase{"LapsNotCounted",
                                 {1, std::nullopt, std::nullopt},
                                 false,
                                 0.766,
                                 {"--require-laps 1: laps are not counted"}},
                    CriteriaCase{"TooFar",
                                 {std::nullopt, 0.5, std::nullopt},
                                 true,
                                 0.766,
                                 {"--max-mean-distance 0.5: mean distance 0.766"}},
                    CriteriaCase{"NeverMeasured",
                                 {std::nullopt, 0.5, std::nullopt},
                                 true,
                                 std::nullopt,
                                 {"--max-mean-distance 0.5: the distance"}},
                    CriteriaCase{"LostTooLong",
                                 {std::nullopt, std::nullopt, 0.016},
                                 true,
                                 0.766,
                                 {"--max-line-lost 0.016: no line in view for 0.032 s"}},
                    CriteriaCase{"LapTooSlow",
                                 {std::nullopt, std::nullopt, std::nullopt, 11.5},
                                 true,
                                 0.766,
                                 {"--max-lap-time 11.5: best lap 11.75 s"}},
                    CriteriaCase{"NoLapTimed",
                                 {std::nullopt, std::nullopt, std::nullopt, 60},
                                 true,
                                 0.766,
                                 {"--max-lap-time 60: no lap was timed"},
                                 std::nullopt},
                    CriteriaCase{"AllFourUnmet",
                                 {3, 0.5, 0.0, 10},
                                 true,
                                 0.766,
                                 {"--require-laps", "--max-mean-distance", "--max-line-lost",
                                  "--max-lap-time"}}),
    [](const testing::TestParamInfo<CriteriaCase>& info) { return std::string(info.param.name); });

}  // namespace
