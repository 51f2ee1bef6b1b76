// The figures of summary.json, named once: the struct that holds them and the table of their
// keys in the file's order. The world's writer fills the struct and emits it through the
// table; the launcher reads summary.json, writes results.csv's columns and rows and checks its
// criteria through the same table. A new figure is a member and a row here (and the line in
// the writer that fills it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sim {

struct SummaryFigures {
    std::string world;  // the world's source name
    std::int64_t steps = 0;
    double robot_time_s = 0;
    double wall_time_s = 0;  // the only figure that differs between identical runs
    std::string end_reason;  // "duration" | "signal" | "controller"
    double distance_travelled_m = 0;
    bool laps_counted = false;
    std::int64_t laps_completed = 0;     // 0 when laps are not counted
    std::optional<double> lap_fraction;  // signed progress in line lengths; none when not counted
    std::vector<double> lap_times_s;     // each timed lap [s], in order
    std::optional<double> best_lap_s;    // the shortest of them; none when no lap was timed
    std::optional<double> first_lap_s;   // the first of them; none when no lap was timed
    std::optional<double> mean_distance_mm;  // none when the distance was never measured
    std::optional<double> max_distance_mm;   // none when the distance was never measured
    std::string distance_to;                 // "line_centre" | "line_pixel"
    std::int64_t frames = 0;
    double line_lost_s = 0;
    bool line_lost = false;
    bool started_off_line = false;
    bool left_floor = false;
    std::vector<std::string> outputs_failed;  // output paths that could not be written
};

// Where a figure lives in SummaryFigures; its type says how it is written (a JSON string,
// integer, number, number or null, true/false, array of strings, array of numbers).
using SummaryMember =
    std::variant<std::string SummaryFigures::*, std::int64_t SummaryFigures::*,
                 double SummaryFigures::*, std::optional<double> SummaryFigures::*,
                 bool SummaryFigures::*, std::vector<std::string> SummaryFigures::*,
                 std::vector<double> SummaryFigures::*>;

struct SummaryField {
    const char* key;
    SummaryMember member;
    // Whether the figure depends only on the world and the controller: false for the world's
    // path and the wall time, which results.csv leaves out so that it repeats byte for byte.
    bool repeatable;
    // Whether every summary.json has it: false for figures added later (the lap times), which
    // a reader leaves at their defaults when a run folder made before them lacks them.
    bool always = true;
};

inline const SummaryField kSummaryFields[] = {
    {"world", &SummaryFigures::world, false},
    {"steps", &SummaryFigures::steps, true},
    {"robot_time_s", &SummaryFigures::robot_time_s, true},
    {"wall_time_s", &SummaryFigures::wall_time_s, false},
    {"end_reason", &SummaryFigures::end_reason, true},
    {"distance_travelled_m", &SummaryFigures::distance_travelled_m, true},
    {"laps_counted", &SummaryFigures::laps_counted, true},
    {"laps_completed", &SummaryFigures::laps_completed, true},
    {"lap_fraction", &SummaryFigures::lap_fraction, true},
    {"lap_times_s", &SummaryFigures::lap_times_s, true, false},
    {"best_lap_s", &SummaryFigures::best_lap_s, true, false},
    {"first_lap_s", &SummaryFigures::first_lap_s, true, false},
    {"mean_distance_mm", &SummaryFigures::mean_distance_mm, true},
    {"max_distance_mm", &SummaryFigures::max_distance_mm, true},
    {"distance_to", &SummaryFigures::distance_to, true},
    {"frames", &SummaryFigures::frames, true},
    {"line_lost_s", &SummaryFigures::line_lost_s, true},
    {"line_lost", &SummaryFigures::line_lost, true},
    {"started_off_line", &SummaryFigures::started_off_line, true},
    {"left_floor", &SummaryFigures::left_floor, true},
    {"outputs_failed", &SummaryFigures::outputs_failed, true},
};

}  // namespace sim
