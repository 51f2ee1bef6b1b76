// The progress lines the launcher draws on a terminal, redrawn in place on stderr: a run's
// robot time, a sweep's runs done, a Slurm job's tasks waiting. Each is drawn through one
// TerminalLine, which does nothing when disabled (stderr is not a terminal, or --quiet) and
// clears what it drew when done.
#pragma once

#include <chrono>
#include <string>

namespace linesim {

class TerminalLine {
  public:
    explicit TerminalLine(bool enabled) : enabled_(enabled) {}
    ~TerminalLine() { clear(); }
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    bool enabled() const { return enabled_; }
    void draw(const std::string& text);
    void clear();

  private:
    bool enabled_;
    bool drawn_ = false;
};

// A run's line (no carriage return) for `robot_s` of `duration_s` robot time after `wall_s`
// of wall time, with a bar of `bar_chars` characters.
std::string progress_line(double robot_s, double duration_s, double wall_s, int bar_chars);

// A run's progress; it appears only once the run has taken about a second, so short runs
// print nothing extra.
class ProgressBar {
  public:
    ProgressBar(double duration_s, bool enabled);
    void update(double robot_s);
    void finish() { line_.clear(); }

  private:
    double duration_s_;
    TerminalLine line_;
    std::chrono::steady_clock::time_point started_;
};

// "[#####.....] 412/1000 runs, 3 failed, 0:12 left" for `done` of `total` runs after
// `elapsed_s`, `done_before` of them finished by an earlier invocation (they do not count for
// the rate).
std::string sweep_progress_line(int done, int total, int failed, int done_before, double elapsed_s,
                                int bar_chars);

// A sweep's progress, redrawn at most ten times a second.
class SweepProgress {
  public:
    SweepProgress(int total, int done_before, bool enabled);
    void update(int done, int failed);
    void finish() { line_.clear(); }

  private:
    int total_, done_before_;
    TerminalLine line_;
    std::chrono::steady_clock::time_point started_, last_draw_;
};

}  // namespace linesim
