/*
 * Builds and draws the sweep's one-line progress display on stderr. sweep_progress_line formats
 * the bar, counts and time-left estimate from plain numbers; SweepProgress keeps the start and
 * last-draw times, redraws the line in place with at most one draw per 100 ms except when the run
 * count reaches the total, and finish wipes it again, which the destructor also does.
 */
#include "linesim/sweep_progress.hpp"

#include <cmath>
#include <cstdio>

namespace linesim {

std::string sweep_progress_line(int done, int total, int failed, int done_before, double elapsed_s,
                                int bar_chars) {
    // With no runs at all the bar shows full. For 412 of 1000 with 30 chars, share is 0.412 and
    // filled truncates to 12.
    const double share = total > 0 ? double(done) / total : 1.0;
    const int filled = static_cast<int>(share * bar_chars);
    std::string bar(1, '[');
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(bar_chars - filled), '.');
    bar += ']';
    char buf[160];
    std::snprintf(buf, sizeof buf, " %d/%d runs, %d failed", done, total, failed);
    std::string line = bar + buf;
    // Only runs finished in this invocation set the rate: done 412, done_before 100, elapsed 60 s
    // gives ran 312 and 60/312*588, about 113 s, shown as "1:53 left".
    const int ran = done - done_before;
    if (ran > 0 && done < total) {
        const double left_s = elapsed_s / ran * (total - done);
        const long s = std::lround(left_s);
        std::snprintf(buf, sizeof buf, ", %ld:%02ld left", s / 60, s % 60);
        line += buf;
    }
    return line;
}

SweepProgress::SweepProgress(int total, int done_before, bool enabled)
    : total_(total),
      done_before_(done_before),
      enabled_(enabled),
      started_(std::chrono::steady_clock::now()),
      last_draw_(started_ - std::chrono::seconds(1)) {}

SweepProgress::~SweepProgress() {
    finish();
}

void SweepProgress::update(int done, int failed) {
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Updates within 100 ms of the last draw are dropped, but the one reaching the total always
    // draws so the final count is shown.
    if (now - last_draw_ < std::chrono::milliseconds(100) && done < total_) {
        return;
    }
    last_draw_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    // The carriage return goes back to the line's start and ESC[K erases what is left, so a
    // shorter line leaves no old characters behind.
    std::fprintf(stderr, "\r%s\033[K",
                 sweep_progress_line(done, total_, failed, done_before_, elapsed, 30).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void SweepProgress::finish() {
    // Clears only after something was drawn, so a disabled or never-updated progress leaves the
    // terminal alone; resetting drawn_ makes the destructor's second call do nothing.
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace linesim
