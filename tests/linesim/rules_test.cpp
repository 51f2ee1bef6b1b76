// Rule sets: the validator names each kind of violation, where and by how much, on small
// worlds made to break one rule each; and 1,000 generated tracks of each rule set keep it.
#include "linesim/tracks/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linesim/tracks/tracks.hpp"
#include "sim/world_file.hpp"

namespace {

// One violation case: a rule set name, the YAML for the world's lines, and the violation texts
// check_rules must give, in order; name becomes the test name. Markers sit on the curvature
// changes at 0.2 and 0.2 + 0.471 = 0.671 m. A 0.08 m radius gives an arc of 0.08 x pi/2 = 0.126 m,
// so that case's second marker is at 0.326 m. In marker_missing, the marker at 0.70 m is 0.029 m
// from 0.671 m, more than the 0.020 m the message names.
struct RuleCase {
    const char* name;
    const char* rules;
    const char* lines;                  // the world's lines: field
    std::vector<std::string> expected;  // each violation's text from its rule on, in order
};

// Runs one RuleCase per instance, named by the case's name field.
class Violations : public ::testing::TestWithParam<RuleCase> {};

// Every case shares one 3 x 3 floor, and the case's text is appended after "lines:", so each entry
// must be indented as a YAML list item under it.
TEST_P(Violations, Listed) {
    const RuleCase& c = GetParam();
    const sim::WorldDesc w =
        sim::parse_world(std::string("floor: {size: [3, 3]}\nlines:\n") + c.lines, "w.yaml", ".");
    const std::vector<linesim::Violation> found =
        linesim::check_rules(*linesim::find_rule_set(c.rules), w);
    std::vector<std::string> texts;
    for (const linesim::Violation& v : found) {
        const std::string t = linesim::violation_text(v);
        // Drops everything up to and including the first ": ", the prefix violation_text puts
        // before the rule's name, so each text starts at the rule name as the expected texts do.
        texts.push_back(t.substr(t.find(": ") + 2));
    }
    // The whole vectors are compared, so an extra, missing or reordered violation fails;
    // rescue_breaks pins six texts in check_rules' order.
    EXPECT_EQ(texts, c.expected);
}

// An arc of 0.3 m radius turning 90 degrees is 0.471 m long.
INSTANTIATE_TEST_SUITE_P(
    Rules, Violations,
    ::testing::Values(
        RuleCase{"time_trial_kept",
                 "time-trial",
                 "  - segments: [{straight: 0.2}, {arc: 90, radius: 0.3}, {straight: 0.2}]\n"
                 "    markers: [{at: 0.2}, {at: 0.671}]\n",
                 {}},
        RuleCase{"radius_below",
                 "time-trial",
                 "  - segments: [{straight: 0.2}, {arc: 90, radius: 0.08}, {straight: 0.2}]\n"
                 "    markers: [{at: 0.2}, {at: 0.326}]\n",
                 {"min-radius: arc radius 0.080 m, below 0.100 m by 0.020 m"}},
        // Changes at 0.2, 0.671 (after the arc) and 0.721 (after 0.05 m of straight).
        RuleCase{"curvature_changes_too_close",
                 "time-trial",
                 "  - segments: [{straight: 0.2}, {arc: 90, radius: 0.3}, {straight: 0.05}, "
                 "{arc: -90, radius: 0.3}, {straight: 0.2}]\n"
                 "    markers: [{at: 0.2}, {at: 0.671}, {at: 0.721}, {at: 1.192}]\n",
                 {"curvature-spacing: curvature changes 0.050 m apart, below 0.100 m by 0.050 m"}},
        RuleCase{"marker_missing",
                 "time-trial",
                 "  - segments: [{straight: 0.2}, {arc: 90, radius: 0.3}, {straight: 0.2}]\n"
                 "    markers: [{at: 0.2}, {at: 0.70, side: right}]\n",
                 {"side-markers: no side marker within 0.020 m of this curvature change"}},
        // Line 1 crosses line 0 at the origin at 60 degrees; both on long straights.
        RuleCase{
            "crossing_at_60_degrees",
            "time-trial",
            "  - start: {x: -0.5, z: 0, heading: 0}\n    segments: [{straight: 1}]\n"
            "  - start: {x: -0.25, z: 0.4330127, heading: 60}\n    segments: [{straight: 1}]\n",
            {"crossing-angle: line 0 crosses line 1 at 60 deg, 90 +- 5 deg required: off by "
             "25 deg beyond"}},
        RuleCase{"crossing_near_a_line_end",
                 "time-trial",
                 "  - start: {x: -0.5, z: 0, heading: 0}\n    segments: [{straight: 1}]\n"
                 "  - start: {x: 0, z: 0.05, heading: 90}\n    segments: [{straight: 1}]\n",
                 {"crossing-straight: 0.050 m of straight before the crossing on this branch, "
                  "below 0.100 m by 0.050 m"}},
        RuleCase{"sprint_crossing",
                 "sprint",
                 "  - start: {x: -0.5, z: 0, heading: 0}\n    segments: [{straight: 1}]\n"
                 "  - start: {x: 0, z: 0.5, heading: 90}\n    segments: [{straight: 1}]\n",
                 {"crossings: line 0 crosses line 1 (at 90 deg), where no crossings are allowed"}},
        RuleCase{"sprint_corner_and_gap",
                 "sprint",
                 "  - segments: [{straight: 0.2}, {corner: 90}, {straight: 0.2}, {gap: 0.1}, "
                 "{straight: 0.2}]\n",
                 {"corners: a corner of 90 deg, where no corners are allowed",
                  "gaps: a gap of 0.100 m, where no gaps are allowed"}},
        RuleCase{"rescue_kept",
                 "rescue",
                 "  - segments: [{straight: 0.3}, {corner: 90}, {straight: 0.1}, {gap: 0.1}, "
                 "{straight: 0.1}, {corner: -90}, {straight: 0.3}]\n",
                 {}},
        RuleCase{"rescue_breaks",
                 "rescue",
                 "  - segments: [{straight: 0.3}, {corner: 80}, {straight: 0.03}, {gap: 0.25}, "
                 "{straight: 0.02}, {corner: -90}, {arc: 90, radius: 0.3}]\n",
                 {"corner-angle: a corner of 80 deg, 90 deg required: off by 10 deg",
                  "gap-length: a gap of 0.250 m, above 0.200 m by 0.050 m",
                  "straight-before: 0.030 m of straight before this gap, below 0.050 m by "
                  "0.020 m",
                  "straight-before: 0.020 m of straight before this corner, below 0.050 m by "
                  "0.030 m",
                  "arcs: an arc, where only straights, corners and gaps are allowed",
                  // 0.3 m at 80 degrees from the first corner: 0.3 cos 80 = 0.052 m along x.
                  "tile-grid: a corner 0.052 m off the grid of 0.300 m tiles"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Instances are the three rule set names, and each runs the generator against one set.
class Generated : public ::testing::TestWithParam<const char*> {};

// 1,000 tracks of the rule set, each loaded from its world file as written, keep it.
TEST_P(Generated, ThousandTracksKeepTheirRules) {
    // The name must be known to find_rule_set, since the result is dereferenced directly.
    const linesim::RuleSet& rules = *linesim::find_rule_set(GetParam());
    // The generator is configured from the rule set itself, so the tracks are meant to keep
    // exactly these rules.
    const linesim::TrackOptions options = linesim::generator_options(rules);
    std::size_t markers = 0, corners = 0, gaps = 0;
    for (int i = 0; i < 1000; ++i) {
        // Every call passes 7 and the index i, so the 1,000 calls differ only in i.
        const linesim::GeneratedTrack t = linesim::generate_track(7, i, options);
        // The track goes out to world YAML and back through parse_world, so the check sees the
        // world as its file gives it.
        const sim::WorldDesc w =
            sim::parse_world(linesim::track_world_yaml(t, options, ""), t.name, ".");
        const std::vector<linesim::Violation> found = linesim::check_rules(rules, w);
        // The streamed message is evaluated only when the assertion fails, so found[0] is read
        // only when found is non-empty; the first bad track ends the test.
        ASSERT_TRUE(found.empty()) << t.name << ": " << linesim::violation_text(found[0]);
        // Only the first line of each world is counted.
        markers += w.lines[0].markers.size();
        for (const sim::SegmentDesc& s : w.lines[0].segments) {
            // A bool adds as 0 or 1.
            corners += s.kind == sim::SegmentDesc::Kind::corner;
            gaps += s.kind == sim::SegmentDesc::Kind::gap;
        }
    }
    // The elements the rules are about are there to be checked.
    EXPECT_EQ(markers > 0, rules.markers_at_curvature);
    EXPECT_EQ(corners > 0, rules.corners);
    EXPECT_EQ(gaps > 0, rules.gaps);
}

INSTANTIATE_TEST_SUITE_P(Rules, Generated, ::testing::Values("time-trial", "sprint", "rescue"),
                         [](const auto& info) {
                             // Test names may not contain '-', so the first one becomes '_',
                             // turning "time-trial" into "time_trial". With no '-', n[0] is
                             // written back onto itself and the name is unchanged.
                             std::string n = info.param;
                             n[n.find('-') == std::string::npos ? 0 : n.find('-')] =
                                 n.find('-') == std::string::npos ? n[0] : '_';
                             return n;
                         });

}  // namespace
