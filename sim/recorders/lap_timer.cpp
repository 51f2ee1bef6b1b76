/*
 * Turns per-step progress along the timed line into crossing times. advance records one
 * interpolated millisecond for each gate passed forward and moves the gate on by the period.
 * closed_gate places the first gate of a closed line relative to the start, and lap_times_s takes
 * the differences between consecutive crossings.
 */
#include "sim/recorders/lap_timer.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

LapTimer::LapTimer(double first_gate_m, double period_m, bool start_counts)
    : next_gate_m_(first_gate_m), period_m_(period_m), done_(false) {
    if (start_counts) {
        crossings_ms_.push_back(0);
    }
}

void LapTimer::advance(double before_m, double after_m, std::int64_t before_ms,
                       std::int64_t after_ms) {
    // A step that travels more than a period passes several gates, one per iteration. The loop
    // ends when the next gate lies beyond after_m, when progress did not grow, or once the timer
    // is done.
    while (!done_ && after_m >= next_gate_m_ && before_m < after_m) {
        // Progress is taken as linear in time within a step (exact for a steady arc).
        const double f = std::clamp((next_gate_m_ - before_m) / (after_m - before_m), 0.0, 1.0);
        crossings_ms_.push_back(before_ms +
                                std::llround(f * static_cast<double>(after_ms - before_ms)));
        if (period_m_ > 0 && crossings_ms_.size() < kMaxCrossings) {
            next_gate_m_ += period_m_;
        } else {
            done_ = true;
        }
    }
}

ClosedGate closed_gate(double gate_s_m, double start_s_m, double length_m) {
    // The gate's progress from the start, in [0, length).
    double g = std::fmod(gate_s_m - start_s_m, length_m);
    if (g < 0) {
        g += length_m;
    }
    // A gate within kOnGate_m ahead of the start counts as crossed at time 0, so the first gate
    // moves a full length on. A gate within kOnGate_m behind the start (g near length) also counts
    // time 0 and keeps g.
    if (g <= kOnGate_m) {
        return {g + length_m, true};
    }
    return {g, g >= length_m - kOnGate_m};
}

std::vector<double> lap_times_s(const std::vector<std::int64_t>& crossings_ms) {
    std::vector<double> laps;
    for (std::size_t i = 1; i < crossings_ms.size(); ++i) {
        laps.push_back(static_cast<double>(crossings_ms[i] - crossings_ms[i - 1]) / 1000.0);
    }
    return laps;
}

}  // namespace sim
