#include "sim/devices/camera_exposure.hpp"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kSubframeMs = 4.0;  // the longest part of the exposure one sub-frame stands for

double to_microseconds_ms(double s) {
    return std::round(s * 1e6) / 1e3;
}

}  // namespace

int exposure_subframes(double exposure_s) {
    const double ms = to_microseconds_ms(exposure_s);
    return ms > 0 ? std::max(1, static_cast<int>(std::ceil(ms / kSubframeMs - 1e-9))) : 1;
}

double exposure_instant_ms(std::int64_t reading_ms, double rate_hz) {
    if (rate_hz <= 0) {
        return static_cast<double>(reading_ms);
    }
    // An instant within a nanosecond of the reading counts as reached.
    const double k = std::floor(static_cast<double>(reading_ms) * rate_hz / 1000.0 + 1e-9);
    return k * 1000.0 / rate_hz;
}

CameraExposure::CameraExposure(const World& world)
    : world_(world),
      timed_(world.desc().camera_timing_effects()),
      latency_ms_(to_microseconds_ms(world.desc().camera_latency_s)),
      exposure_ms_(to_microseconds_ms(world.desc().camera_exposure_s)),
      subframes_(exposure_subframes(world.desc().camera_exposure_s)),
      history_(world.desc().robot_start, latency_ms_ + exposure_ms_ +
                                             (world.desc().camera_frame_rate_hz > 0
                                                  ? 1000.0 / world.desc().camera_frame_rate_hz
                                                  : 0.0)) {}

std::vector<double> CameraExposure::subframe_times(double instant_ms) const {
    const double end = instant_ms - latency_ms_;
    std::vector<double> times;
    if (exposure_ms_ <= 0) {
        times.push_back(end);
        return times;
    }
    for (int j = 0; j < subframes_; ++j) {
        times.push_back(end - exposure_ms_ * (j + 0.5) / subframes_);
    }
    return times;
}

CameraExposure::Shot CameraExposure::expose(std::int64_t reading_ms, std::uint32_t* frame) {
    const double instant = exposure_instant_ms(reading_ms, world_.desc().camera_frame_rate_hz);
    Shot shot;
    if (world_.desc().camera_frame_rate_hz > 0 && instant == last_instant_ms_) {
        return shot;
    }
    last_instant_ms_ = instant;
    shot.fresh = true;
    const std::vector<double> times = subframe_times(instant);
    const CameraModel& cam = world_.camera();
    const std::size_t pixels = static_cast<std::size_t>(cam.width()) * cam.height();
    shot.pose = history_.at(times[0]);
    if (times.size() == 1) {
        shot.line_pixels = world_.optics().render(cam, world_.floor(), shot.pose, frame);
        return shot;
    }
    sums_.assign(3 * pixels, 0);
    scratch_.resize(pixels);
    for (std::size_t j = 0; j < times.size(); ++j) {
        const Pose2 p = j == 0 ? shot.pose : history_.at(times[j]);
        const int covered = world_.optics().render(cam, world_.floor(), p, scratch_.data());
        if (j == 0) {
            shot.line_pixels = covered;
        }
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint32_t t = scratch_[i];
            sums_[3 * i] += t & 0xFF;
            sums_[3 * i + 1] += (t >> 8) & 0xFF;
            sums_[3 * i + 2] += (t >> 16) & 0xFF;
        }
    }
    const auto n = static_cast<std::uint32_t>(times.size());
    for (std::size_t i = 0; i < pixels; ++i) {
        frame[i] = 0xFF000000u | ((sums_[3 * i] + n / 2) / n) |
                   ((sums_[3 * i + 1] + n / 2) / n) << 8 | ((sums_[3 * i + 2] + n / 2) / n) << 16;
    }
    return shot;
}

}  // namespace sim
