#include "sim/recorders/summary_json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/recorders/json_text.hpp"
#include "sim/recorders/output_file.hpp"

namespace sim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::string summary_json_text(const RunOutcome& o) {
    const RunMetrics& m = *o.metrics;
    std::string s = "{\n";
    auto key = [&s](const char* k) {
        if (s.size() > 2) {
            s += ",\n";
        }
        s += "  \"";
        s += k;
        s += "\": ";
    };
    auto number = [&](const char* k, double v) {
        key(k);
        append_json_number(s, v);
    };
    auto integer = [&](const char* k, long long v) {
        key(k);
        s += std::to_string(v);
    };
    auto boolean = [&](const char* k, bool v) {
        key(k);
        s += v ? "true" : "false";
    };
    auto text = [&](const char* k, const std::string& v) {
        key(k);
        append_json_string(s, v);
    };
    text("world", o.world_name);
    integer("steps", m.steps);
    number("robot_time_s", m.robot_time_s);
    number("wall_time_s", o.wall_time_s);
    text("end_reason", end_reason_name(o.end_reason));
    number("distance_travelled_m", m.distance_travelled_m);
    boolean("laps_counted", m.laps_counted);
    integer("laps_completed", m.laps_counted ? m.laps_completed : 0);
    number("lap_fraction", m.laps_counted ? m.lap_fraction : kNaN);
    key("lap_times_s");
    s += "[";
    double best = kNaN;
    for (std::size_t i = 0; i < m.lap_times_s.size(); ++i) {
        s += i > 0 ? ", " : "";
        append_json_number(s, m.lap_times_s[i]);
        best = i == 0 ? m.lap_times_s[i] : std::min(best, m.lap_times_s[i]);
    }
    s += "]";
    number("best_lap_s", best);
    number("first_lap_s", m.lap_times_s.empty() ? kNaN : m.lap_times_s.front());
    number("mean_distance_mm", 1000 * m.mean_distance_m);
    number("max_distance_mm", 1000 * m.max_distance_m);
    text("distance_to", m.distance_to_centre ? "line_centre" : "line_pixel");
    integer("frames", m.frames);
    number("line_lost_s", m.line_lost_s);
    boolean("line_lost", m.line_lost_s > 0);
    boolean("started_off_line", m.started_off_line);
    boolean("left_floor", m.left_floor);
    key("outputs_failed");
    s += "[";
    for (std::size_t i = 0; i < o.outputs_failed.size(); ++i) {
        if (i > 0) {
            s += ", ";
        }
        append_json_string(s, o.outputs_failed[i]);
    }
    s += "]\n}\n";
    return s;
}

bool SummaryJson::write(const RunOutcome& outcome, std::string& error) {
    return write_output_file(path(), summary_json_text(outcome), error);
}

}  // namespace sim
