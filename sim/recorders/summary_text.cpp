/*
 * Formats the end-of-run summary from RunMetrics as lines of text: world name, step count with
 * speed relative to real time, path length and laps, lap times, distance from the line, and camera
 * figures. Each line but the world name and the lap times is printed with snprintf into one
 * 1024-byte buffer and then appended. A line longer than the buffer is therefore cut short rather
 * than overflowing it. The world name is concatenated directly and has no such limit.
 */
#include "sim/recorders/summary_text.hpp"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// The most lap times the line lists one by one.
constexpr std::size_t kListedLaps = 10;

// Three decimals and the unit, e.g. 12.3456 gives "12.346 s".
std::string seconds(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

// "laps: 15.708 s, 15.707 s (best 15.707 s)", or an open course's "finish: 12.345 s".
std::string lap_times_line(const RunMetrics& m) {
    // Reached only with a non-empty lap_times_s, so front() is valid; without counted laps the
    // single time is the finish time.
    if (!m.laps_counted) {
        return "finish: " + seconds(m.lap_times_s.front()) + "\n";
    }
    std::string out = "lap times: ";
    double best = m.lap_times_s.front();
    // The best is taken over every lap, including those past the first kListedLaps that are not
    // listed; with 12 laps, ten times are listed, followed by ", ... (12 laps)".
    for (std::size_t i = 0; i < m.lap_times_s.size(); ++i) {
        best = std::min(best, m.lap_times_s[i]);
        if (i < kListedLaps) {
            out += (i > 0 ? ", " : "") + seconds(m.lap_times_s[i]);
        }
    }
    if (m.lap_times_s.size() > kListedLaps) {
        out += ", ... (" + std::to_string(m.lap_times_s.size()) + " laps)";
    }
    // A single lap shows no best, since it would only repeat that lap's time.
    if (m.lap_times_s.size() > 1) {
        out += "; best " + seconds(best);
    }
    return out + "\n";
}

}  // namespace

std::string summary_text(const RunMetrics& m, const std::string& world_name, double wall_s) {
    char buf[1024];
    std::string out = "world: " + world_name + "\n";
    std::snprintf(buf, sizeof buf,
                  "run: %lld step%s, robot time %.3f s, wall time %.3f s, %.0fx real time\n",
                  static_cast<long long>(m.steps), m.steps == 1 ? "" : "s", m.robot_time_s, wall_s,
                  wall_s > 0 ? m.robot_time_s / wall_s : 0.0);
    out += buf;
    if (m.laps_counted) {
        std::snprintf(buf, sizeof buf, "path: %.3f m travelled, %lld %s completed (%.2f)\n",
                      m.distance_travelled_m, static_cast<long long>(m.laps_completed),
                      m.laps_completed == 1 ? "lap" : "laps", m.lap_fraction);
    } else {
        std::snprintf(buf, sizeof buf, "path: %.3f m travelled, laps not counted\n",
                      m.distance_travelled_m);
    }
    out += buf;
    if (!m.lap_times_s.empty()) {
        out += lap_times_line(m);
    }
    // Printed only when at least one step was measured, so a mean over no steps never appears.
    if (m.measured_steps > 0) {
        std::snprintf(buf, sizeof buf,
                      "line: distance from centre to %s: mean %.1f mm, max %.1f mm\n",
                      m.distance_to_centre ? "nearest line centre" : "nearest line pixel",
                      1000 * m.mean_distance_m, 1000 * m.max_distance_m);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "camera: %lld frame%s, no line in view for %.3f s\n",
                  static_cast<long long>(m.frames), m.frames == 1 ? "" : "s", m.line_lost_s);
    out += buf;
    return out;
}

}  // namespace sim
