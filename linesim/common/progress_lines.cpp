/*
 * Builds and draws the launcher's progress lines. progress_line and sweep_progress_line only build
 * text; ProgressBar and SweepProgress add wall-clock timing and hand their text to a TerminalLine,
 * which rewrites one stderr line in place and remembers whether it drew, so clearing prints
 * nothing when nothing was shown.
 */
#include "linesim/common/progress_lines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace linesim {
namespace {

constexpr double kShowAfter_s = 1.0;  // [s] of wall time before a run's line first appears

}  // namespace

void TerminalLine::draw(const std::string& text) {
    if (!enabled_) {
        return;
    }
    // "\r" returns to the line's start and "\033[K" erases to its end, so a shorter text leaves no
    // tail of the longer one before it.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalLine::clear() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

std::string progress_line(double robot_s, double duration_s, double wall_s, int bar_chars) {
    // A zero or negative duration gives an empty bar instead of a division by zero.
    const double fraction = duration_s > 0 ? std::clamp(robot_s / duration_s, 0.0, 1.0) : 0.0;
    const int filled = static_cast<int>(fraction * bar_chars);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(bar_chars - filled), '.');
    char text[160];
    // The speed needs both clocks above zero; until then the line shows neither speed nor time
    // left.
    if (wall_s > 0 && robot_s > 0) {
        const double factor = robot_s / wall_s;
        // Time left at the current speed: 10 s of robot time after 5 s of wall time is 2x, so with
        // a 30 s duration (30 - 10) / 2 = 10 s remain.
        const double left_s = (duration_s - robot_s) / factor;
        std::snprintf(text, sizeof text,
                      "[%s] %.1f / %.1f s robot time  %3.0f%%  %.1fx real time  %.0f s left",
                      bar.c_str(), robot_s, duration_s, fraction * 100, factor,
                      std::max(0.0, left_s));
    } else {
        std::snprintf(text, sizeof text, "[%s] %.1f / %.1f s robot time  %3.0f%%", bar.c_str(),
                      robot_s, duration_s, fraction * 100);
    }
    return text;
}

ProgressBar::ProgressBar(double duration_s, bool enabled)
    : duration_s_(duration_s), line_(enabled), started_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(double robot_s) {
    if (!line_.enabled()) {
        return;
    }
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // Before about a second of wall time nothing is drawn, so short runs leave no line.
    if (wall_s >= kShowAfter_s) {
        line_.draw(progress_line(robot_s, duration_s_, wall_s, 24));
    }
}

std::string sweep_progress_line(int done, int total, int failed, int done_before, double elapsed_s,
                                int bar_chars) {
    // With no runs at all the bar shows full.
    const double share = total > 0 ? double(done) / total : 1.0;
    const int filled = static_cast<int>(share * bar_chars);
    std::string bar(1, '[');
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(bar_chars - filled), '.');
    bar += ']';
    char buf[160];
    std::snprintf(buf, sizeof buf, " %d/%d run%s, %d failed", done, total, total == 1 ? "" : "s",
                  failed);
    std::string line = bar + buf;
    const int ran = done - done_before;
    if (ran > 0 && done < total) {
        // Only runs finished in this invocation set the rate: 412 done, 400 of them before, 12 in
        // 6 s, so the 588 left take 294 s, shown as "4:54 left".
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
      line_(enabled),
      started_(std::chrono::steady_clock::now()),
      last_draw_(started_ - std::chrono::seconds(1)) {}

void SweepProgress::update(int done, int failed) {
    if (!line_.enabled()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most every 100 ms, but the update that reaches total always draws, so the final
    // count is shown.
    if (now - last_draw_ < std::chrono::milliseconds(100) && done < total_) {
        return;
    }
    last_draw_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    line_.draw(sweep_progress_line(done, total_, failed, done_before_, elapsed, 30));
}

}  // namespace linesim
