/*
 * Draws a run's progress on stderr as one line redrawn in place. progress_line builds the text,
 * and ProgressBar::update prints it after a carriage return, followed by an erase-to-end-of-line
 * escape, but only once a second of wall time has passed. finish clears that line, and the
 * destructor calls it, so the terminal is left clean even when the run ends early.
 */
#include "linesim/progress_bar.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace linesim {
namespace {

constexpr double kShowAfter_s = 1.0;  // [s] of wall time before the line first appears

}  // namespace

std::string progress_line(double robot_s, double duration_s, double wall_s, int bar_chars) {
    // The clamp keeps the bar within bar_chars, and a zero duration leaves it empty instead of
    // dividing by zero. For example, 5 of 20 s with 24 characters fills 6 '#' and leaves 18 '.'.
    const double fraction = duration_s > 0 ? std::clamp(robot_s / duration_s, 0.0, 1.0) : 0.0;
    const int filled = static_cast<int>(fraction * bar_chars);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(bar_chars - filled), '.');
    char text[160];
    if (wall_s > 0 && robot_s > 0) {
        const double factor = robot_s / wall_s;
        // The factor is robot seconds per wall second, and the remaining robot time is divided by
        // it. For example, 10 of 30 s done after 5 s of wall time is 2x, so 20 / 2 = 10 s are
        // left.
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
    : duration_s_(duration_s), enabled_(enabled), started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(double robot_s) {
    if (!enabled_) {
        return;
    }
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (wall_s < kShowAfter_s) {
        return;
    }
    const std::string line = progress_line(robot_s, duration_s_, wall_s, 24);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace linesim
