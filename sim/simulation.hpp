// One run in a world (mutable state): what a step changes: the pose, robot time, the commanded
// wheel speeds and each sensor's latest sample. It hands each step's events to the recorders
// (sim/recorders/): the run's figures and the outputs the world asks for. Nothing here reads a
// clock; the step length is passed in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/device_table.hpp"
#include "sim/noise.hpp"
#include "sim/recorders/outputs.hpp"
#include "sim/recorders/recorder.hpp"
#include "sim/recorders/run_metrics.hpp"
#include "sim/world.hpp"

namespace sim {

class Simulation {
  public:
    explicit Simulation(const World& world);

    const World& world() const { return world_; }

    // Advances the robot by `duration_ms` with the wheel speeds commanded so far. Returns false,
    // and changes nothing, once the world's duration has elapsed.
    bool step(int duration_ms);

    const Pose2& pose() const { return pose_; }
    std::int64_t time_ms() const { return time_ms_; }

    // Wheel speed command [rad/s], held to the motor limit; acts from the next step on.
    void set_wheel_speed(int wheel /* 0 left, 1 right */, double omega_rad_s);

    // Period [ms] for the sampled device at `device` (its index in kDevices); 0 or less
    // disables it. The first reading comes at the first step that ends a whole period after
    // enabling. Each reading takes the robot's pose at that step.
    void enable(int device, int period_ms);

    // The current frame (grey before the camera's first reading). Rendered when first asked for
    // after a reading, from the pose of that reading.
    const std::uint32_t* camera_frame();

    // [x, y, z] of the latest reading, NaN before the first.
    const double* gps_values() const { return gps_; }

    // Raw readings (NaN before the first): proximity i, light i, time of flight [mm].
    double proximity(int i) const;
    double light(int i) const;
    double tof_mm() const;

    // The display: pixels last pasted, clipped; starts black and opaque.
    int display_width() const { return display_w_; }
    int display_height() const { return display_h_; }
    const std::vector<std::uint32_t>& display_pixels() const { return display_; }
    void paste(const std::uint32_t* pixels, int width, int height, int x, int y);

    // The run's figures so far.
    RunMetrics metrics() const { return metrics_.metrics(); }
    bool left_floor() const { return metrics_.left_floor(); }

    // Hands this run's events to `recorder` too (after the world's own), until the simulation
    // ends; not owned.
    void add_recorder(Recorder* recorder) { extra_.push_back(recorder); }

    // The paths of the outputs the world asks for, in the order they are written.
    std::vector<std::string> output_paths() const;

    // Writes every output the world asks for, in order; each one learns which earlier ones
    // failed. Call once, at the end of the run.
    std::vector<OutputResult> write_outputs(EndReason reason, double wall_s);

  private:
    struct Device {
        int period_ms = 0;
        std::int64_t next_due_ms = 0;
        bool sampled = false;
        Pose2 pose;
    };
    void take_readings();
    template <typename Event>
    void notify(void (Recorder::*handler)(const Event&), const Event& e);

    const World& world_;
    Pose2 pose_;
    std::int64_t time_ms_ = 0;
    std::array<double, 2> command_{0.0, 0.0};
    std::array<Device, kDeviceCount> devices_{};
    double gps_[3];
    std::vector<std::uint32_t> frame_;
    bool frame_stale_ = false;
    std::vector<std::uint32_t> display_;
    int display_w_ = 0, display_h_ = 0;
    Noise noise_;
    std::int64_t steps_ = 0;

    MetricsRecorder metrics_;  // first: the outputs read each step's figures from it
    std::vector<std::unique_ptr<OutputRecorder>> outputs_;
    std::vector<Recorder*> extra_;
};

}  // namespace sim
