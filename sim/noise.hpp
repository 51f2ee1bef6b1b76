// The world's only randomness: noise on camera frames and on the wheels' speeds, all of it from
// the world's seed, so a run repeats byte for byte.
//
// Camera noise adds a normal deviate of standard deviation sigma to each colour channel and
// rounds. Drawing one deviate per channel (Box-Muller: a log, a sqrt and a cos) made noise
// cost twenty times the rest of a run, so the deviates come from a table instead: 65,536
// equally likely quantiles of sigma * N(0, 1), already rounded (a channel value is a whole
// number, so rounding v + sigma * g equals v + round(sigma * g)), picked by 16 random bits.
// The picks are independent across channels, pixels and frames; the table differs from the
// normal law only below probability 1/65,536 in each tail (beyond 4.3 sigma).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/world_file.hpp"

namespace sim {

// splitmix64: 64 well-mixed bits per call from a counter; the same numbers on every platform.
inline std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A standard normal deviate by Box-Muller from two uniforms of `state`.
double box_muller(std::uint64_t& state);

class Noise {
  public:
    // From the world's noise settings: camera sigma [0-255 units], relative wheel sigma, seed.
    explicit Noise(const WorldDesc& world);

    // Adds camera noise to `pixels` BGRA words (alpha stays 255). Nothing without camera noise.
    void camera(std::uint32_t* frame, std::size_t pixels);

    // Scales each wheel's speed by 1 + sigma * N(0, 1). Nothing without wheel noise.
    void wheels(double& left_rad_s, double& right_rad_s);

  private:
    double wheel_sigma_;
    std::uint64_t camera_state_;  // the camera and the wheels draw from streams of their own
    std::uint64_t wheel_state_;
    std::vector<std::int16_t> offsets_;  // 65,536 rounded quantiles; empty without noise
};

// The straightforward camera noise, one Box-Muller deviate per channel, rounded and clamped:
// the twin that tests and benchmarks compare the table against.
void camera_noise_reference(std::uint32_t* frame, std::size_t pixels, double sigma,
                            std::uint64_t& state);

// The quantile of the standard normal law at probability p, 0 < p < 1.
double normal_quantile(double p);

}  // namespace sim
