#include "sim/recorders/run_metrics.hpp"

#include <algorithm>
#include <cmath>

#include "sim/world.hpp"

namespace sim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A frame with this many line pixels or fewer counts as "no line in view" (the controller's
// own threshold for following).
constexpr int kLineInViewPixels = 9;
// Laps are counted on the closed line nearest the start if it is this close [m].
constexpr double kLapLineReach = 0.05;
// How far along the line [m] the robot may move between two steps and still be followed.
constexpr double kLocateWindow = 0.1;
// How far [m] to look for a line texel on floors given as an image.
constexpr double kImageLineSearch = 0.25;

}  // namespace

const char* end_reason_name(EndReason reason) {
    switch (reason) {
        case EndReason::duration:
            return "duration";
        case EndReason::signal:
            return "signal";
        case EndReason::controller:
            break;
    }
    return "controller";
}

MetricsRecorder::MetricsRecorder(const World& world) : world_(world) {
    const Pose2& start = world.desc().robot_start;
    const Track& t = world.track();
    if (!t.empty()) {
        // Laps on the nearest closed line; else the nearest open line that names a finish.
        const std::vector<LineDesc>& lines = world.desc().lines;
        for (const bool closed : {true, false}) {
            double best = kLapLineReach;
            for (const TrackSegment& seg : t.segments()) {
                const bool timed = closed
                                       ? t.line_closed(seg.line)
                                       : !t.line_closed(seg.line) && lines[seg.line].finish_m >= 0;
                const Closest c = closest_on_segment(seg, start.x_m, start.z_m);
                if (timed && c.distance_m <= best) {
                    best = c.distance_m;
                    lap_line_ = seg.line;
                }
            }
            if (lap_line_ >= 0) {
                open_course_ = !closed;
                break;
            }
        }
        if (lap_line_ >= 0) {
            const double len = t.line_length(lap_line_);
            lap_s_m_ = t.locate(lap_line_, start.x_m, start.z_m, 0, -1);
            const double gate_s_m =
                open_course_ ? lines[lap_line_].finish_m : lines[lap_line_].gate_m;
            if (open_course_) {
                // One gate, the finish, ahead of the start; one behind it is never reached.
                lap_timer_ =
                    LapTimer(gate_s_m > lap_s_m_ ? gate_s_m - lap_s_m_ : HUGE_VAL, 0.0, true);
            } else {
                const ClosedGate g = closed_gate(gate_s_m, lap_s_m_, len);
                lap_timer_ = LapTimer(g.first_gate_m, len, g.start_counts);
            }
            gate_pose_ = t.pose_at(lap_line_, gate_s_m);
            for (const TrackSegment& seg : t.segments()) {
                if (seg.line == lap_line_ && seg.s0_m <= gate_s_m) {
                    gate_width_m_ = seg.width_m;
                }
            }
        }
        start_distance_m_ = t.distance_to_line(start.x_m, start.z_m);
    } else if (!world.desc().floor_image.empty()) {
        start_distance_m_ =
            world.floor().distance_to_line_texel(start.x_m, start.z_m, kImageLineSearch);
    }
}

double MetricsRecorder::measure(double x, double z) {
    const Track& t = world_.track();
    if (!t.empty()) {
        return t.distance_to_line(x, z, &nearest_segment_);
    }
    if (!world_.desc().floor_image.empty()) {
        return world_.floor().distance_to_line_texel(x, z, kImageLineSearch);
    }
    return kNaN;
}

void MetricsRecorder::on_step(const StepEvent& e) {
    const WorldDesc& w = world_.desc();
    const double dt = e.duration_ms / 1000.0;
    ++steps_;
    time_ms_ = e.time_ms;
    distance_m_ += std::fabs(w.wheel_radius_m * (e.wheel_rad_s[0] + e.wheel_rad_s[1]) / 2 * dt);

    const Pose2& p = e.pose;
    if (lap_line_ >= 0) {
        const Track& t = world_.track();
        const double len = t.line_length(lap_line_);
        const double s = t.locate(lap_line_, p.x_m, p.z_m, lap_s_m_, kLocateWindow);
        double ds = s - lap_s_m_;
        if (!open_course_) {
            ds -= len * std::round(ds / len);  // around the loop, the short way
        }
        lap_timer_.advance(progress_m_, progress_m_ + ds, e.time_ms - e.duration_ms, e.time_ms);
        progress_m_ += ds;
        lap_s_m_ = s;
    }
    last_distance_m_ = measure(p.x_m, p.z_m);
    if (!std::isnan(last_distance_m_)) {
        ++measured_;
        line_distance_sum_m_ += last_distance_m_;
        line_distance_max_m_ = std::max(line_distance_max_m_, last_distance_m_);
    }
    // Outside the floor (or NaN) the camera sees only the neutral grey of a missed ray.
    if (!left_floor_ && !(std::fabs(p.x_m - w.floor_center_x_m) <= w.floor_size_x_m / 2 &&
                          std::fabs(p.z_m - w.floor_center_z_m) <= w.floor_size_z_m / 2)) {
        left_floor_ = true;
    }
}

void MetricsRecorder::on_frame(const FrameEvent& e) {
    ++frames_;
    if (e.line_pixels <= kLineInViewPixels) {
        no_line_ms_ += e.period_ms;
    }
}

RunMetrics MetricsRecorder::metrics() const {
    RunMetrics f;
    f.steps = steps_;
    f.robot_time_s = time_ms_ / 1000.0;
    f.distance_travelled_m = distance_m_;
    f.laps_counted = lap_line_ >= 0 && !open_course_;
    f.lap_fraction = f.laps_counted ? progress_m_ / world_.track().line_length(lap_line_) : 0;
    // Held in double before the conversion: a tiny line driven for long may count beyond int64.
    f.laps_completed = static_cast<std::int64_t>(std::clamp(std::floor(f.lap_fraction), 0.0, 9e18));
    f.gate_crossings_ms = lap_timer_.crossings_ms();
    f.lap_times_s = lap_times_s(f.gate_crossings_ms);
    f.measured_steps = measured_;
    f.mean_distance_m = measured_ > 0 ? line_distance_sum_m_ / measured_ : kNaN;
    f.max_distance_m = measured_ > 0 ? line_distance_max_m_ : kNaN;
    f.distance_to_centre = !world_.track().empty();
    f.frames = frames_;
    f.line_lost_s = no_line_ms_ / 1000.0;
    f.start_distance_m = start_distance_m_;
    f.started_off_line = !(start_distance_m_ <= kStartReach);
    f.left_floor = left_floor_;
    return f;
}

}  // namespace sim
