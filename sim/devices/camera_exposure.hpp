// When the camera exposes and what it sees then: latency, frame rate and motion blur
// (camera.latency, camera.frame_rate, camera.exposure).
//
// A reading at robot time T delivers the frame of the latest exposure instant E <= T: with a
// frame rate f the camera exposes at E = k / f (k = 0, 1, ...), so readings between two
// instants get the same frame again, unchanged; without one E = T. That frame shows the floor
// over the interval [E - latency - exposure, E - latency]: the mean, per channel and rounded
// half up, of N = ceil(exposure / 4 ms) sub-frames rendered at the interval's N equal parts'
// midpoints, E - latency - exposure (j + 0.5) / N, j = 0 .. N-1 (one sub-frame at E - latency
// without exposure). Poses between step ends come from the pose history (sim/pose_history.hpp);
// before the start the robot stands at its start pose. Times are taken to the microsecond.
// Vignetting then noise are applied to the composed frame.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/geometry.hpp"
#include "sim/pose_history.hpp"
#include "sim/world.hpp"

namespace sim {

// The sub-frames a frame of exposure `exposure_s` is the mean of (1 without exposure).
int exposure_subframes(double exposure_s);

// The latest exposure instant [ms] at or before `reading_ms` for a frame rate (0: reading_ms).
double exposure_instant_ms(std::int64_t reading_ms, double frame_rate_hz);

class CameraExposure {
  public:
    explicit CameraExposure(const World& world);

    // Whether this world's camera needs the pose history (latency, frame rate or exposure).
    bool timed() const { return timed_; }

    // Records the robot's pose at the end of each step (only when timed).
    void record(std::int64_t time_ms, const Pose2& pose) { history_.record(time_ms, pose); }

    struct Shot {
        bool fresh = false;   // false: the previous frame is delivered again, unchanged
        Pose2 pose;           // the pose of the latest sub-frame's moment
        int line_pixels = 0;  // of the latest sub-frame
    };

    // Composes the frame for a reading at `reading_ms` into `frame` (before vignetting and
    // noise), unless it repeats the previous one.
    Shot expose(std::int64_t reading_ms, std::uint32_t* frame);

    // The pose the camera saw at robot time `time_ms` (from the history).
    Pose2 pose_at(double time_ms) const { return history_.at(time_ms); }

    // The moments [ms] of the sub-frames of the exposure at instant `instant_ms`, latest first.
    std::vector<double> subframe_times(double instant_ms) const;

    std::size_t history_size() const { return history_.size(); }

  private:
    const World& world_;
    bool timed_;
    double latency_ms_, exposure_ms_;
    int subframes_;
    PoseHistory history_;
    double last_instant_ms_ = -1;
    std::vector<std::uint32_t> sums_;  // per pixel: blue and red, then green and line
    std::vector<std::uint32_t> scratch_;
    std::vector<std::uint8_t> mean_of_sum_;
};

}  // namespace sim
