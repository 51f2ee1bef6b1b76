#include "sim/pose_history.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

PoseHistory::PoseHistory(const Pose2& start, double horizon_ms) : horizon_ms_(horizon_ms) {
    poses_.push_back({0, start});
}

void PoseHistory::record(std::int64_t time_ms, const Pose2& pose) {
    if (poses_.back().time_ms == time_ms) {
        poses_.back().pose = pose;  // a step of 0 ms: the same moment
    } else {
        poses_.push_back({time_ms, pose});
    }
    // The oldest entry stays while the next one is still inside the horizon: it brackets the
    // oldest time asked for.
    const double oldest = static_cast<double>(time_ms) - horizon_ms_;
    while (poses_.size() > 2 && static_cast<double>(poses_[1].time_ms) <= oldest) {
        poses_.pop_front();
    }
}

Pose2 PoseHistory::at(double t) const {
    if (t <= static_cast<double>(poses_.front().time_ms)) {
        return poses_.front().pose;
    }
    if (t >= static_cast<double>(poses_.back().time_ms)) {
        return poses_.back().pose;
    }
    // The first entry later than t; the one before it is at or before t.
    const auto after = std::upper_bound(
        poses_.begin(), poses_.end(), t,
        [](double value, const Entry& e) { return value < static_cast<double>(e.time_ms); });
    const Entry& b = *after;
    const Entry& a = *(after - 1);
    if (static_cast<double>(a.time_ms) == t) {
        return a.pose;
    }
    const double f =
        (t - static_cast<double>(a.time_ms)) / static_cast<double>(b.time_ms - a.time_ms);
    const double turn = std::remainder(b.pose.heading_rad - a.pose.heading_rad, 6.283185307179586);
    return Pose2{a.pose.x_m + f * (b.pose.x_m - a.pose.x_m),
                 a.pose.z_m + f * (b.pose.z_m - a.pose.z_m),
                 std::remainder(a.pose.heading_rad + f * turn, 6.283185307179586)};
}

}  // namespace sim
