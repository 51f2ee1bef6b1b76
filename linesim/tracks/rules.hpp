// Rule sets for competition-style tracks, and the validator that lists where a world breaks
// one. A rule set holds the numbers of a contest's course rules (docs/tracks.md gives them
// with their sources); `linesim tracks --rules NAME` generates tracks that keep them and
// `linesim check --rules NAME WORLD` lists every violation.
#pragma once

#include <string>
#include <vector>

#include "linesim/tracks/tracks.hpp"
#include "sim/world_desc.hpp"

namespace linesim {

struct RuleSet {
    const char* name;
    const char* summary;  // one line for --help and the docs
    // Which elements a line may hold.
    bool arcs = true;
    bool corners = false;
    bool gaps = false;
    double min_radius_m = 0;            // arcs, at the line's centre
    double min_curvature_gap_m = 0;     // between two places where the curvature changes
    bool markers_at_curvature = false;  // a side marker within kMarkerReach_m of each change
    double corner_deg = 0;              // every corner turns this much (either way)
    double max_gap_m = 0;               // longest gap
    double straight_before_m = 0;       // of drawn straight before each corner and gap
    double tile_m = 0;                  // corners on a square grid of this pitch
    bool crossings = true;              // may the line cross itself (or another)
    double crossing_deg = 90, crossing_tolerance_deg = 5;
    double crossing_straight_m = 0;  // of straight on each side of a crossing, both branches
};

inline constexpr double kMarkerReach_m = 0.02;  // a marker "at" a curvature change
inline constexpr double kCornerTolerance_deg = 0.5;
inline constexpr double kGridTolerance_m = 0.001;

// The rule sets, by name: "time-trial", "sprint", "rescue".
const std::vector<RuleSet>& rule_sets();
// The rule set called `name`, or nullptr.
const RuleSet* find_rule_set(const std::string& name);
// "time-trial, sprint, rescue"
std::string rule_set_names();

// The generator's options for tracks that keep the rule set.
TrackOptions generator_options(const RuleSet& rules);

struct Violation {
    int line = 0;
    double s_m = 0;  // along the line
    double x_m = 0, z_m = 0;
    std::string rule;    // "min-radius"
    std::string detail;  // "arc radius 0.08 m, below 0.1 m by 0.02 m"
};

// Every place where the world's lines break the rule set, in the order of the lines and along
// each line (crossings last).
std::vector<Violation> check_rules(const RuleSet& rules, const sim::WorldDesc& world);

// "lines[0] at 1.234 m (x 0.1, z -0.4): min-radius: arc radius 0.08 m, below 0.1 m by 0.02 m"
std::string violation_text(const Violation& v);

}  // namespace linesim
