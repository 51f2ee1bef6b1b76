#include "sim/noise.hpp"

#include <algorithm>
#include <array>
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

// Whole blocks of 16 pixels with the 16-bit table (sigma above 29.3); returns the pixels done.
SIM_NOISE_AVX512 std::size_t camera_avx512(std::uint32_t* frame, std::size_t pixels,
                                           const std::int16_t* table, std::uint64_t state) {
    const int* base = reinterpret_cast<const int*>(table);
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
        add8(frame + 16 * b, base, bg0, red);
        add8(frame + 16 * b + 8, base, bg1, _mm256_srli_epi32(red, 16));
    }
    return 16 * blocks;
}

// ---- The alias sampler (sigma up to 29.3) ----------------------------------------------

// xoshiro128++'s step on eight lanes: with AVX2 alone (rotations by shifts), and with AVX-512.
[[gnu::always_inline]] SIM_NOISE_AVX2 inline __m256i rotl_avx2(__m256i x, int k) {
    return _mm256_or_si256(_mm256_slli_epi32(x, k), _mm256_srli_epi32(x, 32 - k));
}
[[gnu::always_inline]] SIM_NOISE_AVX2 inline __m256i xoshiro8_avx2(__m256i& s0, __m256i& s1,
                                                                   __m256i& s2, __m256i& s3) {
    const __m256i out = _mm256_add_epi32(rotl_avx2(_mm256_add_epi32(s0, s3), 7), s0);
    const __m256i t = _mm256_slli_epi32(s1, 9);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = rotl_avx2(s3, 11);
    return out;
}

#define SIM_NOISE_VBMI __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512vbmi")))

[[gnu::always_inline]] SIM_NOISE_VBMI inline __m256i rotl_avx512(__m256i x, int k) {
    return _mm256_rolv_epi32(x, _mm256_set1_epi32(k));
}
[[gnu::always_inline]] SIM_NOISE_VBMI inline __m256i xoshiro8_avx512(__m256i& s0, __m256i& s1,
                                                                     __m256i& s2, __m256i& s3) {
    const __m256i out = _mm256_add_epi32(rotl_avx512(_mm256_add_epi32(s0, s3), 7), s0);
    const __m256i t = _mm256_slli_epi32(s1, 9);
    s2 = _mm256_xor_si256(s2, s0);
    s3 = _mm256_xor_si256(s3, s1);
    s1 = _mm256_xor_si256(s1, s2);
    s0 = _mm256_xor_si256(s0, s3);
    s2 = _mm256_xor_si256(s2, t);
    s3 = rotl_avx512(s3, 11);
    return out;
}

// Eight pixels at `px` get the offsets picked by blue_green (8 words) and the low 16 bits of
// red, from the alias sampler written out as a table of its 65,536 picks (one byte each, +3
// pad bytes: a gather reads 4 bytes at entry k). With v' = v ^ 0x80 (v - 128 as a signed
// byte), the signed saturating sum v' + offset, turned back with ^ 0x80, is
// std::clamp(v + offset, 0, 255).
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

// Whole blocks of 16 pixels, AVX2 alone; returns the pixels done.
SIM_NOISE_AVX2 std::size_t alias_avx2(std::uint32_t* frame, std::size_t pixels,
                                      const std::int8_t* picks, std::uint32_t (&state)[4][8]) {
    const int* base = reinterpret_cast<const int*>(picks);
    __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[0]));
    __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[1]));
    __m256i s2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[2]));
    __m256i s3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[3]));
    const std::size_t blocks = pixels / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i bg0 = xoshiro8_avx2(s0, s1, s2, s3);
        const __m256i bg1 = xoshiro8_avx2(s0, s1, s2, s3);
        const __m256i red = xoshiro8_avx2(s0, s1, s2, s3);
        add8_bytes_avx2(frame + 16 * b, base, bg0, red);
        add8_bytes_avx2(frame + 16 * b + 8, base, bg1, _mm256_srli_epi32(red, 16));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[0]), s0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[1]), s1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[2]), s2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[3]), s3);
    return 16 * blocks;
}

// The 48 picks of a block (24 words: blue-green of pixels 0-7, of 8-15, red) as their i bytes
// ([0]) and their t bytes ([1]), in word order, from two registers (the red words second).
alignas(64) constexpr auto kPickBytes = [] {
    std::array<std::array<std::uint8_t, 64>, 2> bytes{};
    for (int k = 0; k < 48; ++k) {
        const int word = k / 2, half = k % 2;  // pick k: half of word
        const int at = word < 16 ? 4 * word + 2 * half : 64 + 4 * (word - 16) + 2 * half;
        bytes[0][k] = static_cast<std::uint8_t>(at);
        bytes[1][k] = static_cast<std::uint8_t>(at + 1);
    }
    return bytes;
}();

// Offsets of pick k to pixel bytes: pixel p's blue, green and red are picks 2p, 2p + 1 and the
// red pick of its word (32 + 2 (p % 8) + p / 8); alpha's byte is zeroed by a mask.
alignas(64) constexpr auto kToPixels = [] {
    std::array<std::uint8_t, 64> m{};
    for (int p = 0; p < 16; ++p) {
        m[4 * p] = static_cast<std::uint8_t>(2 * p);
        m[4 * p + 1] = static_cast<std::uint8_t>(2 * p + 1);
        m[4 * p + 2] = static_cast<std::uint8_t>(32 + 2 * (p % 8) + p / 8);
    }
    return m;
}();

// table[idx] for each byte, a 256-entry table in four registers.
[[gnu::always_inline]] SIM_NOISE_VBMI inline __m512i lookup256(const __m512i (&t)[4], __m512i idx,
                                                               __mmask64 upper) {
    return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(t[0], idx, t[1]),
                                  _mm512_permutex2var_epi8(t[2], idx, t[3]));
}

// Whole blocks of 16 pixels with AVX-512 VBMI: the tables live in registers, no gathers;
// returns the pixels done.
SIM_NOISE_VBMI std::size_t alias_avx512(std::uint32_t* frame, std::size_t pixels,
                                        const std::uint8_t* prob, const std::uint8_t* alias,
                                        std::uint32_t (&state)[4][8]) {
    __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[0]));
    __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[1]));
    __m256i s2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[2]));
    __m256i s3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[3]));
    __m512i prob_t[4], alias_t[4];
    for (int k = 0; k < 4; ++k) {
        prob_t[k] = _mm512_loadu_si512(prob + 64 * k);
        alias_t[k] = _mm512_loadu_si512(alias + 64 * k);
    }
    const __m512i even = _mm512_load_si512(kPickBytes[0].data());
    const __m512i odd = _mm512_load_si512(kPickBytes[1].data());
    const __m512i to_pixels = _mm512_load_si512(kToPixels.data());
    constexpr __mmask64 kColours = 0x7777777777777777ULL;
    const __m512i flip = _mm512_set1_epi32(static_cast<int>(0x80808080u));
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const std::size_t blocks = pixels / 16;
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i bg0 = xoshiro8_avx512(s0, s1, s2, s3);
        const __m256i bg1 = xoshiro8_avx512(s0, s1, s2, s3);
        const __m256i red = xoshiro8_avx512(s0, s1, s2, s3);
        const __m512i bg = _mm512_mask_broadcast_i64x4(
            _mm512_mask_broadcast_i64x4(_mm512_setzero_si512(), 0x0F, bg0), 0xF0, bg1);
        const __m512i r = _mm512_mask_broadcast_i64x4(_mm512_setzero_si512(), 0x0F, red);
        const __m512i i = _mm512_permutex2var_epi8(bg, even, r);
        const __m512i t = _mm512_permutex2var_epi8(bg, odd, r);
        const __mmask64 upper = _mm512_movepi8_mask(i);
        const __mmask64 keep = _mm512_cmplt_epu8_mask(t, lookup256(prob_t, i, upper));
        const __m512i values = _mm512_mask_blend_epi8(keep, lookup256(alias_t, i, upper), i);
        const __m512i offsets = _mm512_maskz_permutexvar_epi8(kColours, to_pixels, values);
        auto* px = frame + 16 * b;
        const __m512i sum =
            _mm512_adds_epi8(_mm512_xor_si512(_mm512_loadu_si512(px), flip), offsets);
        _mm512_storeu_si512(px, _mm512_or_si512(_mm512_xor_si512(sum, flip), alpha));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[0]), s0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[1]), s1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[2]), s2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[3]), s3);
    return 16 * blocks;
}
#endif

}  // namespace

AliasTable alias_table(const std::vector<std::int16_t>& offsets) {
    // The mass of each offset in units of 1/65,536 (entries of the table), outcome o in bucket
    // (uint8) o. Vose's method in whole units: each bucket holds 256 units, its own outcome's
    // and then the rest of one outcome with more than 256; exact, as every mass is whole.
    int mass[256] = {};
    for (std::size_t k = 0; k < kQuantiles; ++k) {
        ++mass[static_cast<std::uint8_t>(offsets[k])];
    }
    AliasTable t;
    std::vector<int> small, large;
    for (int i = 0; i < 256; ++i) {
        t.prob[i] = 0;  // a full bucket: t < 0 never holds, and its alias is itself
        t.alias[i] = static_cast<std::uint8_t>(i);
        (mass[i] < 256 ? small : large).push_back(i);
    }
    while (!small.empty() && !large.empty()) {
        const int s = small.back(), l = large.back();
        small.pop_back();
        t.prob[s] = static_cast<std::uint8_t>(mass[s]);
        t.alias[s] = static_cast<std::uint8_t>(l);
        mass[l] -= 256 - mass[s];
        if (mass[l] < 256) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What is left holds exactly 256 units (the sums are whole): full buckets.
    return t;
}

std::int8_t alias_offset(const AliasTable& t, std::uint32_t pick) {
    const std::uint32_t i = pick & 0xFF, below = (pick >> 8) & 0xFF;
    // A select by masks: a branch here would be taken at random and mispredict.
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(below < t.prob[i]);
    return static_cast<std::int8_t>((i & keep) | (t.alias[i] & ~keep));
}

namespace {

// The offset of every pick, as the AVX2 path gathers them and the scalar path reads them (+3 pad
// bytes: a gather reads 4).
std::vector<std::int8_t> alias_picks(const AliasTable& t) {
    std::vector<std::int8_t> picks(kQuantiles + 3);
    for (std::size_t k = 0; k < kQuantiles; ++k) {
        picks[k] = alias_offset(t, static_cast<std::uint32_t>(k));
    }
    return picks;
}

// Pixels [from, pixels), `from` a multiple of 16, one at a time: a block's 24 words from three
// steps of the eight xoshiro128++ lanes (word 8 n + l: lane l of step n), then each pixel's
// three picks from them as noise.hpp lays them out.
void alias_scalar(std::uint32_t* frame, std::size_t from, std::size_t pixels,
                  const std::int8_t* picks, std::uint32_t (&state)[4][8]) {
    const auto rotl = [](std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
    // A local copy: the frame's words could alias the state's, which would keep the lanes in
    // memory (the loop over lanes vectorises once they are not).
    std::uint32_t s0[8], s1[8], s2[8], s3[8];
    std::copy(state[0], state[0] + 8, s0);
    std::copy(state[1], state[1] + 8, s1);
    std::copy(state[2], state[2] + 8, s2);
    std::copy(state[3], state[3] + 8, s3);
    for (std::size_t start = from; start < pixels; start += 16) {
        std::uint32_t words[24];
        for (int n = 0; n < 3; ++n) {
            for (int l = 0; l < 8; ++l) {
                words[8 * n + l] = rotl(s0[l] + s3[l], 7) + s0[l];
                const std::uint32_t shifted = s1[l] << 9;
                s2[l] ^= s0[l];
                s3[l] ^= s1[l];
                s1[l] ^= s2[l];
                s0[l] ^= s3[l];
                s2[l] ^= shifted;
                s3[l] = rotl(s3[l], 11);
            }
        }
        for (std::size_t i = start; i < std::min(pixels, start + 16); ++i) {
            const std::size_t half = i % 16 / 8, lane = i % 8;
            const std::uint32_t blue_green = words[8 * half + lane];
            const std::uint32_t red = words[16 + lane] >> (16 * half);
            const std::uint32_t px = frame[i];
            const int b = static_cast<int>(px & 0xFF) + picks[blue_green & 0xFFFF];
            const int g = static_cast<int>((px >> 8) & 0xFF) + picks[blue_green >> 16];
            const int r = static_cast<int>((px >> 16) & 0xFF) + picks[red & 0xFFFF];
            frame[i] = 0xFF000000u | static_cast<std::uint32_t>(std::clamp(b, 0, 255)) |
                       static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 8 |
                       static_cast<std::uint32_t>(std::clamp(r, 0, 255)) << 16;
        }
    }
    std::copy(s0, s0 + 8, state[0]);
    std::copy(s1, s1 + 8, state[1]);
    std::copy(s2, s2 + 8, state[2]);
    std::copy(s3, s3 + 8, state[3]);
}

}  // namespace

Noise::Noise(const WorldDesc& w)
    : wheel_sigma_(w.wheel_speed_noise),
      camera_state_(w.noise_seed ^ kCameraStream),
      wheel_state_(w.noise_seed ^ kWheelStream) {
    if (w.camera_noise > 0) {
        offsets_ = quantile_offsets(w.camera_noise);
        offsets_.push_back(0);  // read, never used, by the vector path's 32-bit gathers
        use_alias_ = std::all_of(offsets_.begin(), offsets_.end(),
                                 [](std::int16_t o) { return o >= -128 && o <= 127; });
        if (use_alias_) {
            alias_ = alias_table(offsets_);
            // Eight xoshiro128++ lanes seeded from the camera's splitmix64 stream.
            for (auto& word : xoshiro_) {
                for (std::uint32_t& lane : word) {
                    lane = static_cast<std::uint32_t>(splitmix64(camera_state_) >> 32);
                }
            }
            for (int l = 0; l < 8; ++l) {
                if ((xoshiro_[0][l] | xoshiro_[1][l] | xoshiro_[2][l] | xoshiro_[3][l]) == 0) {
                    xoshiro_[0][l] = 1;  // the one state xoshiro never leaves
                }
            }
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
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512vbmi");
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
    if (use_alias_) {
        // What the AVX2 and scalar paths look up (the AVX-512 one too for frames shorter than
        // a block).
        if (alias_picks_.empty() && (path != NoisePath::avx512 || pixels < 16)) {
            alias_picks_ = alias_picks(alias_);
        }
        std::size_t done = 0;
#ifdef SIM_HAVE_AVX512_NOISE
        // Whole blocks of `n` pixels; 0 when `path` has no kernel here.
        const auto blocks = [&](std::uint32_t* px, std::size_t n) -> std::size_t {
            if (path == NoisePath::avx512) {
                return alias_avx512(px, n, alias_.prob, alias_.alias, xoshiro_);
            }
            if (path == NoisePath::avx2) {
                return alias_avx2(px, n, alias_picks_.data(), xoshiro_);
            }
            return 0;
        };
        done = blocks(frame, pixels);
        if (done > 0 && done < pixels) {
            // The last, partial block (12 pixels of a default frame) through the same kernel,
            // in a block-sized copy: its pixels take the same words as in place.
            std::uint32_t block[16] = {};
            const std::size_t rest = pixels - done;
            std::copy(frame + done, frame + pixels, block);
            blocks(block, 16);
            std::copy(block, block + rest, frame + done);
            done = pixels;
        }
#endif
        if (done < pixels) {
            alias_scalar(frame, done, pixels, alias_picks_.data(), xoshiro_);
        }
        return;
    }
    const std::uint64_t state = camera_state_;
    camera_state_ += 12 * ((pixels + 15) / 16) * kGamma;
    std::size_t done = 0;
#ifdef SIM_HAVE_AVX512_NOISE
    if (path == NoisePath::avx512) {
        done = camera_avx512(frame, pixels, offsets_.data(), state);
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
