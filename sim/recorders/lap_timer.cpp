#include "sim/recorders/lap_timer.hpp"

#include <algorithm>
#include <cmath>

#include "sim/track.hpp"

namespace sim {

LapTimer::LapTimer(double first_gate_m, double period_m, bool start_counts)
    : next_gate_m_(first_gate_m), period_m_(period_m), done_(false) {
    if (start_counts) {
        crossings_ms_.push_back(0);
    }
}

void LapTimer::advance(double before_m, double after_m, std::int64_t before_ms,
                       std::int64_t after_ms) {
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
    if (g <= kOnGate_m) {
        return {g + length_m, true};
    }
    return {g, g >= length_m - kOnGate_m};
}

Pose2 pose_along_line(const Track& track, int line, double s_m) {
    const TrackSegment* seg = nullptr;
    for (const TrackSegment& t : track.segments()) {
        if (t.line == line && (seg == nullptr || t.s0_m <= s_m)) {
            seg = &t;
        }
    }
    if (seg == nullptr) {
        return {};
    }
    const double d = std::clamp(s_m - seg->s0_m, 0.0, seg->length_m);
    Pose2 p;
    if (!seg->is_arc) {
        p.x_m = seg->x0_m + seg->dx * d;
        p.z_m = seg->z0_m + seg->dz * d;
        p.heading_rad = std::atan2(-seg->dz, seg->dx);  // moving along (cos h, -sin h)
    } else {
        const double side = seg->angle_rad > 0 ? 1.0 : -1.0;
        p.heading_rad = seg->heading0_rad + side * d / seg->radius_m;
        p.x_m = seg->cx_m + side * seg->radius_m * std::sin(p.heading_rad);
        p.z_m = seg->cz_m + side * seg->radius_m * std::cos(p.heading_rad);
    }
    return p;
}

std::vector<double> lap_times_s(const std::vector<std::int64_t>& crossings_ms) {
    std::vector<double> laps;
    for (std::size_t i = 1; i < crossings_ms.size(); ++i) {
        laps.push_back(static_cast<double>(crossings_ms[i] - crossings_ms[i - 1]) / 1000.0);
    }
    return laps;
}

}  // namespace sim
