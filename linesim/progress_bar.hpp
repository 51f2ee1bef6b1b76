// The progress line a run shows on a terminal: robot time, percent, real-time factor and time
// left, redrawn in place on stderr. It appears only once the run has taken about a second, so
// short runs print nothing extra.
#pragma once

#include <chrono>
#include <string>

namespace linesim {

// The line's text (no carriage return) for `robot_s` of `duration_s` robot time after `wall_s`
// of wall time, with a bar of `bar_chars` characters.
std::string progress_line(double robot_s, double duration_s, double wall_s, int bar_chars);

class ProgressBar {
  public:
    // `enabled` false makes every call a no-op (stderr is not a terminal, or --quiet).
    ProgressBar(double duration_s, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double robot_s);
    // Clears the line, if one was drawn.
    void finish();

  private:
    double duration_s_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace linesim
