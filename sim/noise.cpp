#include "sim/noise.hpp"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

std::vector<std::int16_t> quantile_offsets(double sigma) {
    std::vector<std::int16_t> table(kQuantiles);
    const auto entry = [sigma](std::size_t k) {
        return static_cast<std::int16_t>(
            std::lround(sigma * normal_quantile((k + 0.5) / kQuantiles)));
    };
    // The entries rise with k, so a run whose two ends are equal is equal throughout: bisecting
    // computes about 2 log2(65,536) quantiles per distinct value instead of one per entry (a few
    // thousand instead of 32,768 for sigma 20, which took a millisecond, 5 % of a whole run).
    const auto fill = [&](auto& self, std::size_t lo, std::size_t hi, std::int16_t at_lo,
                          std::int16_t at_hi) -> void {
        if (at_lo == at_hi) {
            std::fill(table.begin() + static_cast<std::ptrdiff_t>(lo),
                      table.begin() + static_cast<std::ptrdiff_t>(hi) + 1, at_lo);
        } else if (hi - lo <= 1) {
            table[lo] = at_lo;
            table[hi] = at_hi;
        } else {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::int16_t at_mid = entry(mid);
            self(self, lo, mid, at_lo, at_mid);
            self(self, mid, hi, at_mid, at_hi);
        }
    };
    // The law is symmetric: the upper half mirrors the lower.
    constexpr std::size_t kLast = kQuantiles / 2 - 1;
    fill(fill, 0, kLast, entry(0), entry(kLast));
    for (std::size_t k = 0; k <= kLast; ++k) {
        table[kQuantiles - 1 - k] = static_cast<std::int16_t>(-table[k]);
    }
    return table;
}

namespace {

// Pixels [from, pixels), `from` a multiple of 16, one at a time: a block's 24 words, then each
// pixel's three picks from them as noise.hpp lays them out.
void camera_scalar(std::uint32_t* frame, std::size_t from, std::size_t pixels,
                   const std::int16_t* table, std::uint64_t state) {
    for (std::size_t start = from; start < pixels; start += 16) {
        std::uint32_t words[24];
        for (std::uint64_t n = 0; n < 12; ++n) {
            const std::uint64_t draw = splitmix64_mix(state + (12 * (start / 16) + n + 1) * kGamma);
            words[2 * n] = static_cast<std::uint32_t>(draw);
            words[2 * n + 1] = static_cast<std::uint32_t>(draw >> 32);
        }
        for (std::size_t i = start; i < std::min(pixels, start + 16); ++i) {
            const std::size_t half = i % 16 / 8, lane = i % 8;
            const std::uint32_t blue_green = words[8 * half + lane];
            const std::uint32_t red = (words[16 + lane] >> (16 * half)) & 0xFFFF;
            const std::uint32_t px = frame[i];
            const int b = static_cast<int>(px & 0xFF) + table[blue_green & 0xFFFF];
            const int g = static_cast<int>((px >> 8) & 0xFF) + table[blue_green >> 16];
            const int r = static_cast<int>((px >> 16) & 0xFF) + table[red];
            frame[i] = 0xFF000000u | static_cast<std::uint32_t>(std::clamp(b, 0, 255)) |
                       static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 8 |
                       static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 16;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SIM_HAVE_AVX512_NOISE 1
#define SIM_NOISE_AVX2 __attribute__((target("avx2")))

// 64-bit products modulo 2^64 from 32-bit multiplies (AVX2 has no 64-bit one): the low halves'
// full product plus the cross products shifted up.
[[gnu::always_inline]] SIM_NOISE_AVX2 inline __m256i mul64_avx2(__m256i a, std::uint64_t c) {
    const __m256i c_low = _mm256_set1_epi64x(static_cast<long long>(c & 0xFFFFFFFFu));
    const __m256i c_high = _mm256_set1_epi64x(static_cast<long long>(c >> 32));
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), c_low),
                                           _mm256_mul_epu32(a, c_high));
    return _mm256_add_epi64(_mm256_mul_epu32(a, c_low), _mm256_slli_epi64(cross, 32));
}

// splitmix64's output function on four 64-bit lanes.
[[gnu::always_inline]] SIM_NOISE_AVX2 inline __m256i draws4_avx2(__m256i z) {
    z = mul64_avx2(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), 0xBF58476D1CE4E5B9ULL);
    z = mul64_avx2(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), 0x94D049BB133111EBULL);
    return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

// The byte-table kernel's step (add8_bytes below) with AVX2 alone: masks and shifts in place
// of the bitwise selects.
[[gnu::always_inline]] SIM_NOISE_AVX2 inline void add8_bytes_avx2(std::uint32_t* px,
                                                                  const int* table,
                                                                  __m256i blue_green, __m256i red) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i ob = _mm256_i32gather_epi32(table, _mm256_and_si256(blue_green, low16), 1);
    const __m256i og = _mm256_i32gather_epi32(table, _mm256_srli_epi32(blue_green, 16), 1);
    const __m256i orr = _mm256_i32gather_epi32(table, _mm256_and_si256(red, low16), 1);
    // Bytes 0-2: the blue, green and red offsets; byte 3 is left over and overwritten below.
    const __m256i offsets =
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(ob, low8),
                                        _mm256_slli_epi32(_mm256_and_si256(og, low8), 8)),
                        _mm256_slli_epi32(orr, 16));
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    const __m256i sum = _mm256_adds_epi8(
        _mm256_xor_si256(in, _mm256_set1_epi32(static_cast<int>(0x80808080u))), offsets);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px),
                        _mm256_or_si256(_mm256_xor_si256(sum, _mm256_set1_epi32(0x808080)),
                                        _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}

// Whole blocks of 16 pixels with the byte table, AVX2 alone; returns the pixels done.
SIM_NOISE_AVX2 std::size_t camera_avx2_bytes(std::uint32_t* frame, std::size_t pixels,
                                             const void* table, std::uint64_t state) {
    const int* base = static_cast<const int*>(table);
    const __m256i step = _mm256_set1_epi64x(static_cast<long long>(4 * kGamma));
    __m256i counter = _mm256_add_epi64(
        _mm256_set1_epi64x(static_cast<long long>(state)),
        _mm256_setr_epi64x(static_cast<long long>(kGamma), static_cast<long long>(2 * kGamma),
                           static_cast<long long>(3 * kGamma), static_cast<long long>(4 * kGamma)));
    const std::size_t blocks = pixels / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i bg0 = draws4_avx2(counter);
        counter = _mm256_add_epi64(counter, step);
        const __m256i bg1 = draws4_avx2(counter);
        counter = _mm256_add_epi64(counter, step);
        const __m256i red = draws4_avx2(counter);
        counter = _mm256_add_epi64(counter, step);
        add8_bytes_avx2(frame + 16 * b, base, bg0, red);
        add8_bytes_avx2(frame + 16 * b + 8, base, bg1, _mm256_srli_epi32(red, 16));
    }
    return 16 * blocks;
}

#define SIM_NOISE_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq")))

// splitmix64's output function on four 64-bit lanes (AVX-512 for the 64-bit multiply).
[[gnu::always_inline]] SIM_NOISE_AVX512 inline __m256i draws4(__m256i z) {
    z = _mm256_mullo_epi64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)),
                           _mm256_set1_epi64x(static_cast<long long>(0xBF58476D1CE4E5B9ULL)));
    z = _mm256_mullo_epi64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)),
                           _mm256_set1_epi64x(static_cast<long long>(0x94D049BB133111EBULL)));
    return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

// Eight pixels at `px` get the offsets picked by blue_green (8 words) and the low 16 bits of
// red. A gather reads 32 bits at entry k, i.e. entries k and k + 1 (hence the pad entry); only
// the low 16 are kept. The sum saturates at 16 bits and packing clamps it to 0-255, which is
// std::clamp(v + offset, 0, 255) since offsets stay far inside 16 bits.
[[gnu::always_inline]] SIM_NOISE_AVX512 inline void add8(std::uint32_t* px, const int* table,
                                                         __m256i blue_green, __m256i red) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i ob = _mm256_i32gather_epi32(table, _mm256_and_si256(blue_green, low16), 2);
    const __m256i og = _mm256_i32gather_epi32(table, _mm256_srli_epi32(blue_green, 16), 2);
    const __m256i orr = _mm256_i32gather_epi32(table, _mm256_and_si256(red, low16), 2);
    // Per pixel four 16-bit offsets (blue, green, red, 0 for alpha), in pixel order.
    const __m256i bg = _mm256_blend_epi16(ob, _mm256_slli_epi32(og, 16), 0xAA);
    const __m256i r0 = _mm256_and_si256(orr, low16);
    const __m256i lo = _mm256_unpacklo_epi32(bg, r0);  // pixels 0, 1 | 4, 5
    const __m256i hi = _mm256_unpackhi_epi32(bg, r0);  // pixels 2, 3 | 6, 7
    const __m256i o0 = _mm256_permute2x128_si256(lo, hi, 0x20);
    const __m256i o1 = _mm256_permute2x128_si256(lo, hi, 0x31);
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    const __m256i s0 = _mm256_adds_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(in)), o0);
    const __m256i s1 = _mm256_adds_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(in, 1)), o1);
    // packus works within 128-bit lanes: pixels come out 0, 1, 4, 5, 2, 3, 6, 7.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px),
                        _mm256_or_si256(packed, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
}

// add8 for tables whose offsets all fit in a signed byte (sigma up to about 29): one byte per
// entry, so the table is half as large, and no widening. With v' = v ^ 0x80 (v - 128 as a signed
// byte), the signed saturating sum v' + offset, turned back with ^ 0x80, is
// std::clamp(v + offset, 0, 255). A gather reads the 4 bytes at entry k (hence 3 pad bytes); a
// pixel's three offsets are the low bytes of three gathers, put in place by two bitwise selects.
[[gnu::always_inline]] SIM_NOISE_AVX512 inline void add8_bytes(std::uint32_t* px, const int* table,
                                                               __m256i blue_green, __m256i red) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i ob = _mm256_i32gather_epi32(table, _mm256_and_si256(blue_green, low16), 1);
    const __m256i og = _mm256_i32gather_epi32(table, _mm256_srli_epi32(blue_green, 16), 1);
    const __m256i orr = _mm256_i32gather_epi32(table, _mm256_and_si256(red, low16), 1);
    constexpr int kSelect = 0xCA;  // ternary logic "a ? b : c", bit by bit
    const __m256i green_red = _mm256_ternarylogic_epi32(
        _mm256_set1_epi32(0xFF00), _mm256_slli_epi32(og, 8), _mm256_slli_epi32(orr, 16), kSelect);
    const __m256i offsets =
        _mm256_ternarylogic_epi32(_mm256_set1_epi32(0xFF), ob, green_red, kSelect);
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
    const __m256i sum = _mm256_adds_epi8(
        _mm256_xor_si256(in, _mm256_set1_epi32(static_cast<int>(0x80808080u))), offsets);
    // (sum ^ 0x808080) | 0xFF000000: the colour bytes back to unsigned, alpha 255.
    constexpr int kXorOr = 0xBE;
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(px),
        _mm256_ternarylogic_epi32(sum, _mm256_set1_epi32(0x808080),
                                  _mm256_set1_epi32(static_cast<int>(0xFF000000u)), kXorOr));
}

// Whole blocks of 16 pixels; returns the pixels done. With kBytes, `table` is the table as
// signed bytes (add8_bytes), else as 16-bit entries (add8).
template <bool kBytes>
SIM_NOISE_AVX512 std::size_t camera_avx512(std::uint32_t* frame, std::size_t pixels,
                                           const void* table, std::uint64_t state) {
    const int* base = static_cast<const int*>(table);
    const __m256i step = _mm256_set1_epi64x(static_cast<long long>(4 * kGamma));
    __m256i counter = _mm256_add_epi64(
        _mm256_set1_epi64x(static_cast<long long>(state)),
        _mm256_setr_epi64x(static_cast<long long>(kGamma), static_cast<long long>(2 * kGamma),
                           static_cast<long long>(3 * kGamma), static_cast<long long>(4 * kGamma)));
    const std::size_t blocks = pixels / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i bg0 = draws4(counter);
        counter = _mm256_add_epi64(counter, step);
        const __m256i bg1 = draws4(counter);
        counter = _mm256_add_epi64(counter, step);
        const __m256i red = draws4(counter);
        counter = _mm256_add_epi64(counter, step);
        if constexpr (kBytes) {
            add8_bytes(frame + 16 * b, base, bg0, red);
            add8_bytes(frame + 16 * b + 8, base, bg1, _mm256_srli_epi32(red, 16));
        } else {
            add8(frame + 16 * b, base, bg0, red);
            add8(frame + 16 * b + 8, base, bg1, _mm256_srli_epi32(red, 16));
        }
    }
    return 16 * blocks;
}
#endif

}  // namespace

Noise::Noise(const WorldDesc& w)
    : wheel_sigma_(w.wheel_speed_noise),
      camera_state_(w.noise_seed ^ kCameraStream),
      wheel_state_(w.noise_seed ^ kWheelStream) {
    if (w.camera_noise > 0) {
        offsets_ = quantile_offsets(w.camera_noise);
        offsets_.push_back(0);  // read, never used, by the vector path's 32-bit gathers
        if (std::all_of(offsets_.begin(), offsets_.end(),
                        [](std::int16_t o) { return o >= -128 && o <= 127; })) {
            byte_offsets_.assign(offsets_.begin(), offsets_.end());
            byte_offsets_.resize(byte_offsets_.size() + 2, 0);  // 3 pad bytes in all
        }
    }
}

bool Noise::path_available(NoisePath path) {
    switch (path) {
        case NoisePath::scalar:
            return true;
#ifdef SIM_HAVE_AVX512_NOISE
        case NoisePath::avx2: {
            static const bool have = __builtin_cpu_supports("avx2");
            return have;
        }
        case NoisePath::avx512: {
            static const bool have =
                __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
            return have;
        }
#endif
        default:
            return false;
    }
}

NoisePath Noise::best_path() {
    static const NoisePath best = path_available(NoisePath::avx512) ? NoisePath::avx512
                                  : path_available(NoisePath::avx2) ? NoisePath::avx2
                                                                    : NoisePath::scalar;
    return best;
}

void Noise::camera(std::uint32_t* frame, std::size_t pixels, bool use_vector) {
    camera_on(use_vector ? best_path() : NoisePath::scalar, frame, pixels);
}

void Noise::camera_on(NoisePath path, std::uint32_t* frame, std::size_t pixels) {
    if (offsets_.empty()) {
        return;
    }
    const std::uint64_t state = camera_state_;
    camera_state_ += 12 * ((pixels + 15) / 16) * kGamma;
    std::size_t done = 0;
#ifdef SIM_HAVE_AVX512_NOISE
    // Whole blocks of `n` pixels from block `first` on; 0 when `path` has no kernel here.
    const auto blocks = [&](std::uint32_t* px, std::size_t n, std::size_t first) -> std::size_t {
        const std::uint64_t at = state + 12 * first * kGamma;
        if (path == NoisePath::avx512) {
            return byte_offsets_.empty() ? camera_avx512<false>(px, n, offsets_.data(), at)
                                         : camera_avx512<true>(px, n, byte_offsets_.data(), at);
        }
        if (path == NoisePath::avx2 && !byte_offsets_.empty()) {
            return camera_avx2_bytes(px, n, byte_offsets_.data(), at);
        }
        return 0;
    };
    done = blocks(frame, pixels, 0);
    if (done > 0 && done < pixels) {
        // The last, partial block (12 pixels of a default frame) through the same kernel, in a
        // block-sized copy: its pixels take the same words as in place.
        std::uint32_t block[16] = {};
        const std::size_t rest = pixels - done;
        std::copy(frame + done, frame + pixels, block);
        blocks(block, 16, done / 16);
        std::copy(block, block + rest, frame + done);
        done = pixels;
    }
#endif
    (void)path;
    camera_scalar(frame, done, pixels, offsets_.data(), state);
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
