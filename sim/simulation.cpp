/*
 * Runs one robot session step by step. step moves the pose with the held wheel commands after
 * noise, advances robot time, and hands a StepEvent to the metrics recorder, then the world's
 * outputs, then any extra recorders. take_readings then samples each device whose period has come
 * due, storing the pose of that step. GPS is computed at once, while the camera frame is rendered
 * only when camera_frame is next called. paste clips rectangles into the display, and
 * write_outputs reports to each output in turn at the end.
 */
#include "sim/simulation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/devices/gps.hpp"
#include "sim/devices/motors.hpp"
#include "sim/devices/range_sensors.hpp"
#include "sim/kinematics.hpp"

namespace sim {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kCamera = device_index(DeviceKind::camera);
constexpr int kGps = device_index(DeviceKind::gps);
constexpr int kTof = device_index(DeviceKind::tof);

}  // namespace

Simulation::Simulation(const World& world)
    : world_(world),
      pose_(world.desc().robot_start),
      gps_{kNaN, kNaN, kNaN},
      noise_(world.desc()),
      metrics_(world),
      outputs_(make_outputs(world, metrics_)) {
    const WorldDesc& w = world.desc();
    // Size is computed in size_t so width times height cannot overflow int; every texel starts as
    // the miss texel with full alpha.
    frame_.assign(static_cast<std::size_t>(w.camera_width_px) * w.camera_height_px,
                  kMissTexel | 0xFF000000u);
    display_w_ = world.display_width();
    display_h_ = world.display_height();
    display_.assign(static_cast<std::size_t>(display_w_) * display_h_, 0xFF000000u);
}

template <typename Event>
void Simulation::notify(void (Recorder::*handler)(const Event&), const Event& e) {
    (metrics_.*handler)(e);
    for (const auto& r : outputs_) {
        ((*r).*handler)(e);
    }
    for (Recorder* r : extra_) {
        (r->*handler)(e);
    }
}

void Simulation::set_wheel_speed(int wheel, double omega) {
    // Only stored: step reads command_ at its start, so the value takes effect from the next step.
    command_[wheel] = held_command(world_.desc(), omega);
}

void Simulation::enable(int device, int period_ms) {
    if (device < 0 || device >= kDeviceCount) {
        return;
    }
    Device& d = devices_[device];
    // With period 32 enabled at 96 ms, the first reading is due at 128 ms; a disabled device keeps
    // next_due but take_readings skips it.
    d.period_ms = period_ms > 0 ? period_ms : 0;
    d.next_due_ms = time_ms_ + d.period_ms;
}

bool Simulation::step(int duration_ms) {
    // The check comes before advancing, so a step may end past the duration: at 992 ms of 1000, a
    // 32 ms step still runs to 1024.
    if (time_ms_ >= world_.duration_ms()) {
        return false;
    }
    const WorldDesc& w = world_.desc();
    const double dt = duration_ms / 1000.0;
    double left = command_[0];
    double right = command_[1];
    // Noise alters local copies only, so command_ keeps the commanded values and the event carries
    // both.
    noise_.wheels(left, right);
    pose_ = advance_pose(pose_, left, right, {w.wheel_radius_m, w.axle_length_m}, dt);
    time_ms_ += duration_ms;
    ++steps_;

    StepEvent e;
    e.step = steps_;
    e.time_ms = time_ms_;
    e.duration_ms = duration_ms;
    e.pose = pose_;
    e.command_rad_s = command_;
    e.wheel_rad_s = {left, right};
    notify(&Recorder::on_step, e);
    // Readings come after the step event, so they take the pose this step produced.
    take_readings();
    return true;
}

void Simulation::take_readings() {
    for (int i = 0; i < kDeviceCount; ++i) {
        Device& d = devices_[i];
        if (d.period_ms <= 0 || time_ms_ < d.next_due_ms) {
            continue;
        }
        // Missed periods collapse into one reading: period 32, due at 32, a step to 100 ms gives
        // one reading and next due 128.
        while (d.next_due_ms <= time_ms_) {
            d.next_due_ms += d.period_ms;
        }
        d.sampled = true;
        d.pose = pose_;
        if (i == kCamera) {
            frame_stale_ = true;
        } else if (i == kGps) {
            const std::array<double, 3> g = gps_reading(world_.desc(), pose_);
            std::copy(g.begin(), g.end(), gps_);
        }
    }
}

const std::uint32_t* Simulation::camera_frame() {
    // Render and noise run once per reading; later calls return the same buffer without a new
    // FrameEvent.
    if (frame_stale_) {
        frame_stale_ = false;
        const Device& d = devices_[kCamera];
        const int covered = world_.camera().render(world_.floor(), d.pose, frame_.data());
        noise_.camera(frame_.data(), frame_.size());
        FrameEvent e;
        e.step = steps_;
        e.pose = d.pose;
        e.pixels = frame_.data();
        e.width = world_.camera().width();
        e.height = world_.camera().height();
        e.line_pixels = covered;
        e.period_ms = d.period_ms;
        notify(&Recorder::on_frame, e);
    }
    return frame_.data();
}

double Simulation::proximity(int i) const {
    const Device& d = devices_[device_index(DeviceKind::proximity, i)];
    // Computed on each call from the pose stored at sampling, not the current pose.
    return d.sampled ? proximity_at(world_.desc(), d.pose, i) : kNaN;
}

double Simulation::light(int i) const {
    const Device& d = devices_[device_index(DeviceKind::light, i)];
    return d.sampled ? light_at(world_.desc(), d.pose, i) : kNaN;
}

double Simulation::tof_mm() const {
    const Device& d = devices_[kTof];
    return d.sampled ? tof_mm_at(world_.desc(), d.pose) : kNaN;
}

void Simulation::paste(const std::uint32_t* pixels, int width, int height, int x, int y) {
    // Clip the rectangle [x, x + width) x [y, y + height) to the display.
    const int x0 = std::max(0, x);
    const int y0 = std::max(0, y);
    const long long x1 = std::min<long long>(display_w_, static_cast<long long>(x) + width);
    const long long y1 = std::min<long long>(display_h_, static_cast<long long>(y) + height);
    if (x1 <= x0 || y1 <= y0) {
        return;  // wholly off the display: nothing to copy
    }
    for (long long row = y0; row < y1; ++row) {
        // Starts row - y rows into the source and skips x0 - x columns: with x = -3 and width 10
        // on an 8-wide display, 7 pixels are copied from source column 3.
        const std::uint32_t* src =
            pixels + (row - y) * static_cast<long long>(width) + (x0 - static_cast<long long>(x));
        std::copy(src, src + (x1 - x0), display_.data() + row * display_w_ + x0);
    }
    DisplayEvent e;
    e.step = steps_;
    e.pixels = display_.data();
    e.width = display_w_;
    e.height = display_h_;
    notify(&Recorder::on_display, e);
}

std::vector<std::string> Simulation::output_paths() const {
    std::vector<std::string> paths;
    for (const auto& r : outputs_) {
        paths.push_back(r->path());
    }
    return paths;
}

std::vector<OutputResult> Simulation::write_outputs(EndReason reason, double wall_s) {
    // outcome points at this local copy, which lives until every output has written.
    const RunMetrics m = metrics_.metrics();
    RunOutcome outcome;
    outcome.metrics = &m;
    outcome.world_name = world_.desc().name;
    outcome.end_reason = reason;
    outcome.wall_time_s = wall_s;
    outcome.command_rad_s = command_;
    std::vector<OutputResult> results;
    for (const auto& r : outputs_) {
        OutputResult res;
        res.label = r->label();
        res.path = r->path();
        res.written = r->write(outcome, res.error);
        if (!res.written) {
            // Each later output sees the paths of the earlier ones that failed.
            outcome.outputs_failed.push_back(res.path);
        }
        results.push_back(std::move(res));
    }
    return results;
}

}  // namespace sim
