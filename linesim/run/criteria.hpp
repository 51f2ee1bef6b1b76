// Acceptance criteria for grading a controller from its run's summary.json: one table that
// gives `linesim run` its options (--require-laps, --max-mean-distance, --max-line-lost,
// --max-lap-time), a
// sweep file its `require:` keys, and both the same judgement and the same words.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "linesim/run/summary_json.hpp"

namespace linesim {

struct Criterion {
    const char* option;                     // linesim run's option, "--require-laps"
    const char* sweep_key;                  // the key under a sweep file's require:, "laps"
    const char* help;                       // the option's help
    std::string (*required)(double bound);  // the bound in words for the sweep report
    bool at_least;                          // a lower bound (else an upper one)
    bool whole;                             // the bound is a whole number
    // The figure the bound applies to; none when the run did not measure it.
    std::optional<double> (*figure)(const RunSummary&);
    const char* not_measured;  // why a run without the figure fails
    // The figure in words for an unmet criterion ("2 laps completed").
    std::string (*shown)(double figure);
};

inline constexpr std::size_t kCriterionCount = 4;
extern const std::array<Criterion, kCriterionCount> kCriteria;

// The bounds given, one slot per row of kCriteria.
struct Criteria {
    std::array<std::optional<double>, kCriterionCount> bound;
    bool any() const;
};

// One line for each criterion the run did not meet, naming the option, the figure and the bound;
// empty when all were met.
std::vector<std::string> unmet_criteria(const Criteria& criteria, const RunSummary& summary);

// A bound as the messages write it ("1", "0.5").
std::string bound_text(double v);

}  // namespace linesim
