#include "sim/noise.hpp"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr std::size_t kQuantiles = 65536;

// Distinct streams from one seed.
constexpr std::uint64_t kCameraStream = 0x63616D6572616E6FULL;
constexpr std::uint64_t kWheelStream = 0x776865656C6E6F69ULL;

}  // namespace

double box_muller(std::uint64_t& state) {
    const auto uniform = [&state] {
        return (static_cast<double>(splitmix64(state) >> 11) + 0.5) / 9007199254740992.0;
    };
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double normal_quantile(double p) {
    // Acklam's rational approximation (relative error below 1.2e-9), then one Halley step on
    // the exact law, which leaves it exact to double rounding.
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                               -2.759285104469687e+02, 1.383577518672690e+02,
                               -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                               -1.556989798598866e+02, 6.680131188771972e+01,
                               -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                               -2.400758277161838e+00, -2.549732539343734e+00,
                               4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    double x = 0;
    if (p < 0.02425) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p > 1 - 0.02425) {
        return -normal_quantile(1 - p);
    } else {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

Noise::Noise(const WorldDesc& w)
    : wheel_sigma_(w.wheel_speed_noise),
      camera_state_(w.noise_seed ^ kCameraStream),
      wheel_state_(w.noise_seed ^ kWheelStream) {
    if (w.camera_noise > 0) {
        offsets_.resize(kQuantiles);
        // The law is symmetric: the upper half mirrors the lower.
        for (std::size_t k = 0; k < kQuantiles / 2; ++k) {
            const double q = normal_quantile((k + 0.5) / kQuantiles);
            const auto o = static_cast<std::int16_t>(std::lround(w.camera_noise * q));
            offsets_[k] = o;
            offsets_[kQuantiles - 1 - k] = static_cast<std::int16_t>(-o);
        }
    }
}

void Noise::camera(std::uint32_t* frame, std::size_t pixels) {
    if (offsets_.empty()) {
        return;
    }
    const std::int16_t* table = offsets_.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        // 48 of the 64 bits: one 16-bit pick per channel.
        const std::uint64_t bits = splitmix64(camera_state_);
        const std::uint32_t px = frame[i];
        const int b = static_cast<int>(px & 0xFF) + table[bits & 0xFFFF];
        const int g = static_cast<int>((px >> 8) & 0xFF) + table[(bits >> 16) & 0xFFFF];
        const int r = static_cast<int>((px >> 16) & 0xFF) + table[(bits >> 32) & 0xFFFF];
        frame[i] = 0xFF000000u | static_cast<std::uint32_t>(std::clamp(b, 0, 255)) |
                   static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 8 |
                   static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 16;
    }
}

void Noise::wheels(double& left, double& right) {
    if (wheel_sigma_ > 0) {
        left *= 1.0 + wheel_sigma_ * box_muller(wheel_state_);
        right *= 1.0 + wheel_sigma_ * box_muller(wheel_state_);
    }
}

void camera_noise_reference(std::uint32_t* frame, std::size_t pixels, double sigma,
                            std::uint64_t& state) {
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t out = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const double v = ((frame[i] >> (8 * c)) & 0xFF) + sigma * box_muller(state);
            out |= static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << (8 * c);
        }
        frame[i] = out;
    }
}

}  // namespace sim
