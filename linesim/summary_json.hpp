// summary.json, the one JSON object the world writes at the end of a run when its world asks
// for it (output.summary): the run's figures for programs. Keys, in the file's order, with the
// meaning the world gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace linesim {

struct RunSummary {
    std::string world;  // the world's source name
    std::int64_t steps = 0;
    double robot_time_s = 0;
    double wall_time_s = 0;  // the only figure that differs between identical runs
    std::string end_reason;  // "duration" | "signal" | "controller"
    double distance_travelled_m = 0;
    bool laps_counted = false;
    std::int64_t laps_completed = 0;     // 0 when laps are not counted
    std::optional<double> lap_fraction;  // signed progress in line lengths; none when not counted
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

// A summary.json that cannot be read; what() is one line.
class SummaryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses summary.json's text. `source` names it in messages. Throws SummaryError when the text
// is not one JSON object or a key is missing or of the wrong type; unknown keys are ignored, so
// a newer world's extra figures do not break an older reader.
RunSummary parse_summary_json(const std::string& text, const std::string& source);

// Reads and parses the file. Throws SummaryError.
RunSummary read_summary_json(const std::string& path);

}  // namespace linesim
