/*
 * Turns the bounds set in Criteria and a RunSummary into failure lines, checking each set bound
 * against its figure and skipping unset ones. A figure the summary lacks (laps not counted,
 * distance never measured) fails its bound with a reason instead of a number. Comparisons are
 * written negated, so a NaN figure fails rather than passes.
 */
#include "linesim/criteria.hpp"

#include <cstdio>

namespace linesim {
namespace {

// %g drops trailing zeros, so a bound of 2.0 reads as 2 and 0.5 as 0.5 in the messages.
std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::vector<std::string> unmet_criteria(const Criteria& criteria, const RunSummary& summary) {
    std::vector<std::string> unmet;
    if (criteria.min_laps) {
        if (!summary.laps_counted) {
            unmet.push_back("--require-laps " + std::to_string(*criteria.min_laps) +
                            ": laps are not counted in this world (the robot did not start on a "
                            "closed line)");
        } else if (summary.laps_completed < *criteria.min_laps) {
            unmet.push_back("--require-laps " + std::to_string(*criteria.min_laps) + ": " +
                            std::to_string(summary.laps_completed) + " laps completed");
        }
    }
    if (criteria.max_mean_distance_mm) {
        const std::string option = "--max-mean-distance " + number(*criteria.max_mean_distance_mm);
        if (!summary.mean_distance_mm) {
            unmet.push_back(option + ": the distance to the line was never measured");
        } else if (!(*summary.mean_distance_mm <= *criteria.max_mean_distance_mm)) {
            unmet.push_back(option + ": mean distance " + number(*summary.mean_distance_mm) +
                            " mm");
        }
    }
    // line_lost_s is a plain number in the summary, so this bound has no not-measured case.
    if (criteria.max_line_lost_s && !(summary.line_lost_s <= *criteria.max_line_lost_s)) {
        unmet.push_back("--max-line-lost " + number(*criteria.max_line_lost_s) +
                        ": no line in view for " + number(summary.line_lost_s) + " s");
    }
    return unmet;
}

}  // namespace linesim
