// linesim compare: one self-contained page that sets two runs of one world side by side. Each
// run folder's replay.html already carries everything its page shows (steps, frames, displays,
// summary, how it was made); the compare page embeds both of those data objects, the first step
// at which the two Robot.m scripts differ, and its own code (linesim/compare/web/).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace linesim {

// Two runs that cannot be compared; what() is one line.
class CompareError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The first row (1-based) at which two Robot.m scripts' rows differ, with its time [s] (from
// whichever run has the row), or none when every row is the same. A row only one run has
// (it ran longer) differs.
struct Divergence {
    std::size_t row = 0;
    double time_s = 0;
    std::string a_row, b_row;  // "" where that run has no such row
};
std::optional<Divergence> first_difference(const std::vector<std::string>& a_rows,
                                           const std::vector<std::string>& b_rows);

// The rows of a Robot.m script: the lines between "A = [" and "];".
std::vector<std::string> robot_m_rows(const std::string& text);

// The run data embedded in a replay page (the text of its run-data script element).
// Throws CompareError naming `source` when there is none.
std::string replay_data_of(const std::string& html, const std::string& source);

// The compare page for run folders `a` and `b`. Throws CompareError when a folder lacks
// replay.html or Robot.m, or when the two runs were made on different worlds (floors).
std::string compare_page(const std::string& a, const std::string& b);

}  // namespace linesim
