/*
 * Builds the text of summary.json from a finished run and writes it through the recorder's output
 * file. figures_of copies the outcome and its metrics into one SummaryFigures record. On the way
 * it turns non-finite numbers into null and blanks the lap figures when laps are not counted.
 * summary_json_text then walks kSummaryFields, whose entries pair a key with a pointer to a
 * SummaryFigures member, and appends each value with the append_value overload for that member's
 * type. The key order of the output is therefore exactly the order of kSummaryFields.
 */
#include "sim/recorders/summary_json.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "sim/recorders/json_text.hpp"
#include "sim/recorders/output_file.hpp"
#include "sim/recorders/summary_fields.hpp"

namespace sim {
namespace {

// A NaN or infinite value becomes std::nullopt, which append_value writes as null, since JSON has
// no literal for either.
std::optional<double> finite(double v) {
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

SummaryFigures figures_of(const RunOutcome& o) {
    // Dereferenced without a check, so every outcome passed here must carry metrics.
    const RunMetrics& m = *o.metrics;
    SummaryFigures f;
    f.world = o.world_name;
    f.steps = m.steps;
    f.robot_time_s = m.robot_time_s;
    f.wall_time_s = o.wall_time_s;
    f.end_reason = end_reason_name(o.end_reason);
    f.distance_travelled_m = m.distance_travelled_m;
    f.laps_counted = m.laps_counted;
    // When laps are not counted, the completed count is reported as 0 and the fraction as null,
    // whatever the metrics hold.
    f.laps_completed = m.laps_counted ? m.laps_completed : 0;
    f.lap_fraction = m.laps_counted ? finite(m.lap_fraction) : std::nullopt;
    f.lap_times_s = m.lap_times_s;
    // With no lap time recorded, best_lap_s and first_lap_s keep their SummaryFigures defaults.
    if (!m.lap_times_s.empty()) {
        f.best_lap_s = *std::min_element(m.lap_times_s.begin(), m.lap_times_s.end());
        f.first_lap_s = m.lap_times_s.front();
    }
    // Metres to millimetres, e.g. 0.0042 m gives 4.2 mm; a non-finite result becomes null.
    f.mean_distance_mm = finite(1000 * m.mean_distance_m);
    f.max_distance_mm = finite(1000 * m.max_distance_m);
    f.distance_to = m.distance_to_centre ? "line_centre" : "line_pixel";
    f.frames = m.frames;
    f.line_lost_s = m.line_lost_s;
    // Any positive lost time counts as having lost the line; exactly 0 gives false.
    f.line_lost = m.line_lost_s > 0;
    f.started_off_line = m.started_off_line;
    f.left_floor = m.left_floor;
    f.outputs_failed = o.outputs_failed;
    return f;
}

void append_value(std::string& s, const std::string& v) {
    append_json_string(s, v);
}
void append_value(std::string& s, std::int64_t v) {
    s += std::to_string(v);
}
void append_value(std::string& s, double v) {
    append_json_number(s, v);
}
// An empty optional is written as the bare literal null, so the key is always present.
void append_value(std::string& s, const std::optional<double>& v) {
    if (v) {
        append_json_number(s, *v);
    } else {
        s += "null";
    }
}
void append_value(std::string& s, bool v) {
    s += v ? "true" : "false";
}
void append_value(std::string& s, const std::vector<std::string>& v) {
    s += "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            s += ", ";
        }
        append_json_string(s, v[i]);
    }
    s += "]";
}
void append_value(std::string& s, const std::vector<double>& v) {
    s += "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            s += ", ";
        }
        append_json_number(s, v[i]);
    }
    s += "]";
}

}  // namespace

std::string summary_json_text(const RunOutcome& o) {
    const SummaryFigures f = figures_of(o);
    std::string s = "{\n";
    bool first = true;
    for (const SummaryField& field : kSummaryFields) {
        // Each key but the first is preceded by a comma and a newline, so the object has no
        // trailing comma; keys are indented two spaces.
        s += first ? "  \"" : ",\n  \"";
        first = false;
        s += field.key;
        s += "\": ";
        // The generic lambda is instantiated for each member-pointer type in the variant, so
        // f.*member has that field's type and overload resolution picks the matching append_value
        // at compile time.
        std::visit([&](auto member) { append_value(s, f.*member); }, field.member);
    }
    s += "\n}\n";
    return s;
}

bool SummaryJson::write(const RunOutcome& outcome, std::string& error) {
    return write_output_file(path(), summary_json_text(outcome), error);
}

}  // namespace sim
