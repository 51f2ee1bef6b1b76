// The progress line of a sweep on a terminal: runs done of all, failed, time left, redrawn in
// place on stderr at most ten times a second. Nothing is drawn when stderr is not a terminal.
#pragma once

#include <chrono>
#include <string>

namespace linesim {

// "[#####.....] 412/1000 runs, 3 failed, 0:12 left" for `done` of `total` runs after
// `elapsed_s`, `done_before` of them finished by an earlier invocation (they do not count for
// the rate).
std::string sweep_progress_line(int done, int total, int failed, int done_before, double elapsed_s,
                                int bar_chars);

class SweepProgress {
  public:
    SweepProgress(int total, int done_before, bool enabled);
    ~SweepProgress();
    SweepProgress(const SweepProgress&) = delete;
    SweepProgress& operator=(const SweepProgress&) = delete;
    void update(int done, int failed);
    void finish();  // clears the line

  private:
    int total_, done_before_;
    bool enabled_, drawn_ = false;
    std::chrono::steady_clock::time_point started_, last_draw_;
};

}  // namespace linesim
