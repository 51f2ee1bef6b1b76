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
//
// Where every offset fits in a signed byte (sigma up to 29.3, as in every shipped world), a
// pick (i, t) = (low byte, high byte) goes through the table's alias form (AliasTable): the
// same law exactly, each offset as often as in the table, but 256-entry tables that AVX-512
// keeps in registers. Its random bits come from eight xoshiro128++ generators in vector lanes
// (seeded from the camera's splitmix64 stream): word 8 n + l of a frame's stream is lane l's
// n-th output. Beyond sigma 29.3, the table itself is picked with bits from the camera's
// splitmix64 stream, each 64-bit draw giving two words (the stream is a hashed counter, so
// four draws can be made at once in vector lanes).
//
// A frame's words go to pixels in blocks of 16: in block b, pixel 16b + 8h + l (h = 0 or 1,
// l = 0..7) takes blue and green from the low and high halves of word 24b + 8h + l and red
// from half h of word 24b + 16 + l; a frame takes 24 words per started block. (That order is
// the vector lanes': one register then holds eight pixels' blue and green picks.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/world_desc.hpp"

namespace sim {

constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ULL;  // splitmix64's counter step

// splitmix64's output function: 64 well-mixed bits from a counter value.
inline std::uint64_t splitmix64_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// splitmix64: the next 64 bits of the stream `state`; the same numbers on every platform.
inline std::uint64_t splitmix64(std::uint64_t& state) {
    return splitmix64_mix(state += kGamma);
}

// A standard normal deviate by Box-Muller from two uniforms of `state`.
double box_muller(std::uint64_t& state);

// The camera noise's implementations: one pixel at a time (any processor, the straightforward
// twin), AVX2 and AVX-512 with VBMI (x86-64 processors that have them). All give the same
// words.
enum class NoisePath { scalar, avx2, avx512 };

// The quantile table as an alias table (Walker's method) for offsets that fit in a signed
// byte: a 16-bit pick (i, t) = (low byte, high byte) gives the offset (int8) i when t < prob[i],
// else (int8) alias[i]. Each offset comes out with exactly its share of the quantile table.
struct AliasTable {
    alignas(64) std::uint8_t prob[256];
    alignas(64) std::uint8_t alias[256];
};
AliasTable alias_table(const std::vector<std::int16_t>& offsets);
std::int8_t alias_offset(const AliasTable& table, std::uint32_t pick);

class Noise {
  public:
    // From the world's noise settings: camera sigma [0-255 units], relative wheel sigma, seed.
    explicit Noise(const WorldDesc& world);

    // Adds camera noise to `pixels` BGRA words (alpha stays 255). Nothing without camera noise.
    // With `use_vector` false, one pixel at a time: the straightforward twin of the vector path,
    // which must give the same words.
    void camera(std::uint32_t* frame, std::size_t pixels, bool use_vector = true);

    // camera() on `path`, which must be available, so that tests and benchmarks reach the paths
    // this processor would not pick. The AVX2 path covers sigma up to 29.3 (offsets that fit
    // in a signed byte); beyond, it is the scalar one.
    void camera_on(NoisePath path, std::uint32_t* frame, std::size_t pixels);
    static bool path_available(NoisePath path);
    static NoisePath best_path();  // what camera() uses

    // Scales each wheel's speed by 1 + sigma * N(0, 1). Nothing without wheel noise.
    void wheels(double& left_rad_s, double& right_rad_s);

  private:
    double wheel_sigma_;
    std::uint64_t camera_state_;  // the camera and the wheels draw from streams of their own
    std::uint64_t wheel_state_;
    std::vector<std::int16_t> offsets_;  // quantile_offsets(sigma) (+1 pad); empty without noise
    bool use_alias_ = false;             // every offset fits in a signed byte (sigma <= 29.3)
    AliasTable alias_{};
    std::vector<std::int8_t> alias_picks_;  // the AVX2 path's table: alias_offset of each pick
    std::uint32_t xoshiro_[4][8] = {};      // the alias sampler's eight generator lanes
};

// The straightforward camera noise, one Box-Muller deviate per channel, rounded and clamped:
// the twin that tests and benchmarks compare the table against.
void camera_noise_reference(std::uint32_t* frame, std::size_t pixels, double sigma,
                            std::uint64_t& state);

// The table: entry k is round(sigma * q((k + 0.5) / 65,536)), q the normal quantile.
std::vector<std::int16_t> quantile_offsets(double sigma);

// The quantile of the standard normal law at probability p, 0 < p < 1.
double normal_quantile(double p);

}  // namespace sim
