/*
 * Holds the table of acceptance criteria and the judgement built on it. Each kCriteria row pairs
 * an option and a sweep key with a function that reads its figure from a RunSummary, a bound
 * direction, and the words for its messages. Criteria keeps one optional bound per row in the same
 * order. unmet_criteria walks both arrays by index, so the two must stay aligned.
 */
#include "linesim/run/criteria.hpp"

#include <cstdio>

namespace linesim {

std::string bound_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The row order fixes the slot each bound takes in Criteria::bound. Only --require-laps is a
// lower, whole-number bound. --max-line-lost has an empty not_measured because its figure always
// exists.
const std::array<Criterion, kCriterionCount> kCriteria = {{
    {"--require-laps", "laps", "Exit status 3 unless at least N laps were completed",
     [](double v) { return "at least " + bound_text(v) + (v == 1 ? " lap" : " laps"); }, true, true,
     [](const RunSummary& s) {
         return s.laps_counted ? std::optional<double>(static_cast<double>(s.laps_completed))
                               : std::nullopt;
     },
     "laps are not counted in this world (the robot did not start on a closed line)",
     [](double v) { return bound_text(v) + (v == 1 ? " lap completed" : " laps completed"); }},
    {"--max-mean-distance", "mean_distance_mm",
     "Exit status 3 unless the mean distance to the line is at most MM",
     [](double v) { return "mean distance at most " + bound_text(v) + " mm"; }, false, false,
     [](const RunSummary& s) { return s.mean_distance_mm; },
     "the distance to the line was never measured",
     [](double v) { return "mean distance " + bound_text(v) + " mm"; }},
    {"--max-line-lost", "line_lost_s",
     "Exit status 3 unless the line was out of view for at most S seconds",
     [](double v) { return "line out of view at most " + bound_text(v) + " s"; }, false, false,
     [](const RunSummary& s) { return std::optional<double>(s.line_lost_s); }, "",
     [](double v) { return "no line in view for " + bound_text(v) + " s"; }},
    {"--max-lap-time", "best_lap_s",
     "Exit status 3 unless a lap was completed in at most S seconds (the best lap)",
     [](double v) { return "best lap at most " + bound_text(v) + " s"; }, false, false,
     [](const RunSummary& s) { return s.best_lap_s; },
     "no lap was timed (the robot completed no lap from the start/finish gate)",
     [](double v) { return "best lap " + bound_text(v) + " s"; }},
}};

bool Criteria::any() const {
    for (const auto& b : bound) {
        if (b) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> unmet_criteria(const Criteria& criteria, const RunSummary& summary) {
    std::vector<std::string> unmet;
    for (std::size_t i = 0; i < kCriteria.size(); ++i) {
        if (!criteria.bound[i]) {
            continue;
        }
        const Criterion& c = kCriteria[i];
        const double bound = *criteria.bound[i];
        const std::string option = std::string(c.option) + " " + bound_text(bound);
        const std::optional<double> figure = c.figure(summary);
        // A bound whose figure the run did not measure fails with the row's reason; it never
        // passes silently.
        if (!figure) {
            unmet.push_back(option + ": " + c.not_measured);
        } else if (c.at_least ? !(*figure >= bound) : !(*figure <= bound)) {
            unmet.push_back(option + ": " + c.shown(*figure));
        }
    }
    return unmet;
}

}  // namespace linesim
