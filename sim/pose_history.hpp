// The robot's recent poses, for a camera that sees the past (latency, exposure, frame rate):
// the pose at each step's end, kept as long as `horizon_ms` needs, so that memory stays bounded
// by horizon / step whatever the run's length.
//
// Between two recorded poses the pose is interpolated linearly (position, and heading along
// the shorter way round); at a recorded time it is that pose exactly; before the first record
// it is the first (the start pose).
#pragma once

#include <cstdint>
#include <deque>

#include "sim/geometry.hpp"

namespace sim {

class PoseHistory {
  public:
    // `start` at time 0; poses older than `horizon_ms` before the latest are forgotten.
    PoseHistory(const Pose2& start, double horizon_ms);

    // Records the pose at robot time `time_ms` (not before the latest recorded time; the same
    // time replaces that record).
    void record(std::int64_t time_ms, const Pose2& pose);

    // The pose at robot time `time_ms` (at most the latest recorded time).
    Pose2 at(double time_ms) const;

    // Poses kept.
    std::size_t size() const { return poses_.size(); }

  private:
    struct Entry {
        std::int64_t time_ms;
        Pose2 pose;
    };
    std::deque<Entry> poses_;
    double horizon_ms_;
};

}  // namespace sim
