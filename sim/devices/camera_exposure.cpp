/*
 * Decides when the camera exposes and composes its motion-blurred frame from the pose history.
 * exposure_instant_ms snaps a reading to the latest frame instant, and expose skips an instant it
 * has already shown. For a new instant it asks subframe_times for the sub-frame moments, renders
 * each through the world's optics at the history's pose, and averages them per channel into the
 * caller's frame. The constructor gives the history latency plus exposure plus one frame period as
 * its span. The packed sums, scratch frame, mean table and last instant persist between calls.
 */
#include "sim/devices/camera_exposure.hpp"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kSubframeMs = 4.0;  // the longest part of the exposure one sub-frame stands for

// Rounds seconds to whole microseconds and returns milliseconds, e.g. 0.0123456 s gives 12346 µs,
// so 12.346 ms.
double to_microseconds_ms(double s) {
    return std::round(s * 1e6) / 1e3;
}

}  // namespace

int exposure_subframes(double exposure_s) {
    const double ms = to_microseconds_ms(exposure_s);
    // Example: 10 ms exposure gives ceil(2.5) = 3 sub-frames, and 8 ms gives 2, because the 1e-9
    // stops an exact 2.0 from reaching 3 through rounding error.
    return ms > 0 ? std::max(1, static_cast<int>(std::ceil(ms / kSubframeMs - 1e-9))) : 1;
}

double exposure_instant_ms(std::int64_t reading_ms, double rate_hz) {
    if (rate_hz <= 0) {
        return static_cast<double>(reading_ms);
    }
    // An instant within a nanosecond of the reading counts as reached.
    const double k = std::floor(static_cast<double>(reading_ms) * rate_hz / 1000.0 + 1e-9);
    // Example at 30 Hz: reading 100 ms gives k = 3, so the instant is 100 ms; reading 99 ms gives
    // 2.97, so k = 2 and the instant is 66.67 ms.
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
    // Only a frame rate lets two readings share an instant. last_instant_ms_ starts at -1, so a
    // first reading at instant 0 still renders.
    if (world_.desc().camera_frame_rate_hz > 0 && instant == last_instant_ms_) {
        return shot;
    }
    last_instant_ms_ = instant;
    shot.fresh = true;
    const std::vector<double> times = subframe_times(instant);
    const CameraModel& cam = world_.camera();
    const std::size_t pixels = static_cast<std::size_t>(cam.width()) * cam.height();
    // times[0] is the moment nearest the interval's end, so shot.pose and line_pixels describe the
    // latest sub-frame.
    shot.pose = history_.at(times[0]);
    // Without exposure the single render goes straight into frame, with no averaging.
    if (times.size() == 1) {
        shot.line_pixels = world_.optics().render(cam, world_.floor(), shot.pose, frame);
        return shot;
    }
    // Blue and red summed in the two 16-bit halves of one word, green and the line byte in
    // another: at most 250 sub-frames of 255 stay below 65536, so no half carries.
    sums_.assign(2 * pixels, 0);
    scratch_.resize(pixels);
    for (std::size_t j = 0; j < times.size(); ++j) {
        const Pose2 p = j == 0 ? shot.pose : history_.at(times[j]);
        const int covered = world_.optics().render(cam, world_.floor(), p, scratch_.data());
        if (j == 0) {
            shot.line_pixels = covered;
        }
        std::uint32_t* rb = sums_.data();
        std::uint32_t* ga = rb + pixels;
        const std::uint32_t* t = scratch_.data();
        for (std::size_t i = 0; i < pixels; ++i) {
            rb[i] += t[i] & 0x00FF00FFu;
            // The shift brings bytes 1 and 3 into the masked positions. The high half of ga sums
            // byte 3, which the composed frame replaces with opaque alpha.
            ga[i] += (t[i] >> 8) & 0x00FF00FFu;
        }
    }
    // (sum + n/2) / n for every sum a channel can reach, looked up rather than divided.
    const auto n = static_cast<std::uint32_t>(times.size());
    // The table is rebuilt only when n changes. Example with n = 3: sum 4 gives (4 + 1) / 3 = 1,
    // and sum 5 gives 2.
    if (mean_of_sum_.size() != 255 * n + 1) {
        mean_of_sum_.resize(255 * n + 1);
        for (std::uint32_t sum = 0; sum <= 255 * n; ++sum) {
            mean_of_sum_[sum] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    }
    const std::uint8_t* mean = mean_of_sum_.data();
    const std::uint32_t* rb = sums_.data();
    const std::uint32_t* ga = rb + pixels;
    for (std::size_t i = 0; i < pixels; ++i) {
        // Blue comes from rb's low half and goes to byte 0, green from ga's low half to byte 1,
        // and red from rb's high half to byte 2.
        frame[i] = 0xFF000000u | mean[rb[i] & 0xFFFF] |
                   static_cast<std::uint32_t>(mean[ga[i] & 0xFFFF]) << 8 |
                   static_cast<std::uint32_t>(mean[rb[i] >> 16]) << 16;
    }
    return shot;
}

}  // namespace sim
