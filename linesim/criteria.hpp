// Acceptance criteria for grading a controller from its run's summary.json (--require-laps,
// --max-mean-distance, --max-line-lost).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linesim/summary_json.hpp"

namespace linesim {

struct Criteria {
    std::optional<std::int64_t> min_laps;        // laps completed, at least
    std::optional<double> max_mean_distance_mm;  // mean distance to the line, at most
    std::optional<double> max_line_lost_s;       // time without the line in view, at most

    bool any() const { return min_laps || max_mean_distance_mm || max_line_lost_s; }
};

// One line for each criterion the run did not meet, naming the option, the figure and the bound;
// empty when all were met.
std::vector<std::string> unmet_criteria(const Criteria& criteria, const RunSummary& summary);

}  // namespace linesim
