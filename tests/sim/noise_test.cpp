// Camera noise from the quantile table against the law it stands for: each channel of a flat
// grey frame gets round(sigma * N(0, 1)), so over many pixels and frames the offsets have mean 0
// and variance sigma^2 + 1/12 (the rounding's share), and offsets of neighbouring pixels, of
// pixels 8 apart (whose red picks share a random word), of the channels of one pixel and of one
// pixel in consecutive frames are uncorrelated. The straightforward Box-Muller twin is measured
// the same way and must agree. The vector path must equal the one-pixel-at-a-time path word for
// word, and the bisected table the table computed entry by entry.
#include "sim/noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sim {
namespace {

constexpr int kWidth = 52, kHeight = 39, kFrames = 200;
constexpr std::uint32_t kGrey = 0xFF808080u;  // 128 in each channel: no clamping below 4.3 sd

struct Moments {
    double mean = 0, variance = 0;
    double right_neighbour = 0, eighth_right = 0, next_channel = 0, next_frame = 0;  // correlations
    std::size_t n = 0;
};

// Offsets of `frames` noisy grey frames, each channel relative to 128.
Moments moments_of(const std::vector<std::vector<int>>& frames) {
    Moments m;
    double sum = 0, sum2 = 0;
    for (const auto& f : frames) {
        for (const int v : f) {
            sum += v;
            sum2 += static_cast<double>(v) * v;
        }
        m.n += f.size();
    }
    m.mean = sum / m.n;
    m.variance = sum2 / m.n - m.mean * m.mean;
    const auto correlation = [&](auto pair_of) {
        double s = 0;
        std::size_t k = 0;
        for (std::size_t fi = 0; fi < frames.size(); ++fi) {
            for (std::size_t i = 0; i < frames[fi].size(); ++i) {
                int other = 0;
                if (pair_of(fi, i, other)) {
                    s += (frames[fi][i] - m.mean) * (other - m.mean);
                    ++k;
                }
            }
        }
        return s / k / m.variance;
    };
    m.right_neighbour = correlation([&](std::size_t fi, std::size_t i, int& o) {
        if ((i / 3) % kWidth == kWidth - 1) {
            return false;
        }
        o = frames[fi][i + 3];
        return true;
    });
    m.eighth_right = correlation([&](std::size_t fi, std::size_t i, int& o) {
        if (i + 24 >= frames[fi].size()) {
            return false;
        }
        o = frames[fi][i + 24];
        return true;
    });
    m.next_channel = correlation([&](std::size_t fi, std::size_t i, int& o) {
        if (i % 3 == 2) {
            return false;
        }
        o = frames[fi][i + 1];
        return true;
    });
    m.next_frame = correlation([&](std::size_t fi, std::size_t i, int& o) {
        if (fi + 1 == frames.size()) {
            return false;
        }
        o = frames[fi + 1][i];
        return true;
    });
    return m;
}

template <typename AddNoise>
Moments measure(AddNoise add_noise) {
    std::vector<std::vector<int>> frames;
    std::vector<std::uint32_t> frame(kWidth * kHeight);
    for (int f = 0; f < kFrames; ++f) {
        std::fill(frame.begin(), frame.end(), kGrey);
        add_noise(frame);
        std::vector<int> offsets;
        for (const std::uint32_t px : frame) {
            EXPECT_EQ(px >> 24, 0xFFu);
            for (int c = 0; c < 3; ++c) {
                offsets.push_back(static_cast<int>((px >> (8 * c)) & 0xFF) - 128);
            }
        }
        frames.push_back(std::move(offsets));
    }
    return moments_of(frames);
}

void expect_the_law(const Moments& m, double sigma) {
    // Bounds of 5 standard errors: the sample mean's sd is sigma / sqrt(n), a correlation's
    // about 1 / sqrt(n), the sample variance's about sigma^2 * sqrt(2 / n) (1 % at most here).
    const double root_n = std::sqrt(static_cast<double>(m.n));
    EXPECT_NEAR(m.mean, 0.0, 5 * sigma / root_n);
    EXPECT_NEAR(m.variance, sigma * sigma + 1.0 / 12,
                5 * (sigma * sigma) * std::sqrt(2.0) / root_n);
    EXPECT_NEAR(m.right_neighbour, 0.0, 5 / root_n);
    EXPECT_NEAR(m.eighth_right, 0.0, 5 / root_n);
    EXPECT_NEAR(m.next_channel, 0.0, 5 / root_n);
    EXPECT_NEAR(m.next_frame, 0.0, 5 / root_n);
}

class CameraNoiseLaw : public ::testing::TestWithParam<double> {};

TEST_P(CameraNoiseLaw, TableHasTheNormalMomentsAndNoCorrelation) {
    WorldDesc desc;
    desc.camera_noise = GetParam();
    desc.noise_seed = 11;
    Noise noise(desc);
    expect_the_law(
        measure([&](std::vector<std::uint32_t>& f) { noise.camera(f.data(), f.size()); }),
        GetParam());
}

TEST_P(CameraNoiseLaw, StraightforwardTwinHasTheSameMoments) {
    std::uint64_t state = 11;
    expect_the_law(measure([&](std::vector<std::uint32_t>& f) {
                       camera_noise_reference(f.data(), f.size(), GetParam(), state);
                   }),
                   GetParam());
}

INSTANTIATE_TEST_SUITE_P(Noise, CameraNoiseLaw, ::testing::Values(2.0, 20.0, 25.0),
                         [](const auto& info) {
                             return "sigma_" + std::to_string(static_cast<int>(info.param));
                         });

// Offsets of 200 noisy grey frames against the quantile table's law, value by value: a
// chi-square over the values expected at least 20 times (the rarer ones pooled at each end),
// bounded at 5 standard deviations above its mean. The moments above would not see a wrong
// shape with the right variance.
TEST_P(CameraNoiseLaw, OffsetsFollowTheTableValueByValue) {
    WorldDesc desc;
    desc.camera_noise = GetParam();
    desc.noise_seed = 3;
    Noise noise(desc);
    std::vector<double> observed(256, 0);
    std::vector<std::uint32_t> frame(kWidth * kHeight);
    double n = 0;
    for (int f = 0; f < kFrames; ++f) {
        std::fill(frame.begin(), frame.end(), kGrey);
        noise.camera(frame.data(), frame.size());
        for (const std::uint32_t px : frame) {
            for (int c = 0; c < 3; ++c) {
                ++observed[(px >> (8 * c)) & 0xFF];
                ++n;
            }
        }
    }
    std::vector<double> expected(256, 0);
    for (const std::int16_t o : quantile_offsets(GetParam())) {
        expected[128 + o] += n / 65536;
    }
    // Bins of at least 20 expected: values pooled from the low end, the rest joined to the last.
    std::vector<std::pair<double, double>> bins;  // observed, expected
    bool open = false;
    for (int v = 0; v < 256; ++v) {
        if (!open) {
            bins.emplace_back(0, 0);
            open = true;
        }
        bins.back().first += observed[v];
        bins.back().second += expected[v];
        open = bins.back().second < 20;
    }
    if (open && bins.size() > 1) {
        bins[bins.size() - 2].first += bins.back().first;
        bins[bins.size() - 2].second += bins.back().second;
        bins.pop_back();
    }
    double chi2 = 0;
    for (const auto& [o, e] : bins) {
        chi2 += (o - e) * (o - e) / e;
    }
    const double df = static_cast<double>(bins.size()) - 1;
    EXPECT_LT(chi2, df + 5 * std::sqrt(2 * df)) << bins.size() << " bins";
}

// Where every offset fits in a signed byte, the picks go through an alias table: over all
// 65,536 picks, each offset must come out exactly as often as in the quantile table, so the
// law is the table's to the last pick; the vector paths and the twin share the table.
class AliasLaw : public ::testing::TestWithParam<double> {};

TEST_P(AliasLaw, EveryOffsetAsOftenAsInTheQuantileTable) {
    const std::vector<std::int16_t> table = quantile_offsets(GetParam());
    const AliasTable alias = alias_table(table);
    std::vector<int> from_table(256, 0), from_alias(256, 0);
    for (std::uint32_t pick = 0; pick < 65536; ++pick) {
        ++from_table[128 + table[pick]];
        ++from_alias[128 + alias_offset(alias, pick)];
    }
    EXPECT_EQ(from_alias, from_table);
}

INSTANTIATE_TEST_SUITE_P(Noise, AliasLaw, ::testing::Values(0.3, 2.0, 20.0, 25.0, 29.3),
                         [](const auto& info) {
                             std::string name = "sigma_" + std::to_string(info.param);
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return name;
                         });

// The quantiles the table is built from, against values of the normal law.
TEST(Noise, NormalQuantileMatchesKnownValues) {
    EXPECT_NEAR(normal_quantile(0.5), 0.0, 1e-15);
    EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-12);
    EXPECT_NEAR(normal_quantile(0.0013498980316301), -3.0, 1e-10);
    EXPECT_NEAR(normal_quantile(0.001), -3.090232306167813, 1e-12);  // Python's NormalDist
    EXPECT_NEAR(normal_quantile(1.0 / 131072), -4.324919040826044, 1e-12);
}

// The table bisects runs of equal entries; entry by entry it must come out the same.
class QuantileTable : public ::testing::TestWithParam<double> {};

TEST_P(QuantileTable, EqualsTheTableComputedEntryByEntry) {
    const double sigma = GetParam();
    const std::vector<std::int16_t> table = quantile_offsets(sigma);
    ASSERT_EQ(table.size(), 65536u);
    for (std::size_t k = 0; k < table.size(); ++k) {
        const auto expected =
            static_cast<std::int16_t>(std::lround(sigma * normal_quantile((k + 0.5) / 65536)));
        ASSERT_EQ(table[k], expected) << "entry " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, QuantileTable, ::testing::Values(0.3, 2.0, 20.0, 137.5, 255.0),
                         [](const auto& info) {
                             std::string name = "sigma_" + std::to_string(info.param);
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return name;
                         });

// The vector path against the one-pixel-at-a-time twin: the same words for frames of any
// length (whole blocks of 16, a tail, both, none), colours near 0 and 255 where the sums are
// clamped, large sigma, and several frames in a row (each frame's share of the stream).
struct TwinCase {
    const char* name;
    double sigma;
    std::size_t pixels;
};

class CameraNoiseTwin : public ::testing::TestWithParam<std::tuple<TwinCase, NoisePath>> {};

TEST_P(CameraNoiseTwin, VectorPathEqualsOnePixelAtATime) {
    const auto& [param, path] = GetParam();
    if (!Noise::path_available(path)) {
        GTEST_SKIP() << "this processor lacks the path";
    }
    WorldDesc desc;
    desc.camera_noise = param.sigma;
    desc.noise_seed = 5;
    Noise vector_noise(desc), scalar_noise(desc);
    std::uint64_t colours = 99;
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<std::uint32_t> a(param.pixels);
        for (auto& px : a) {
            const std::uint64_t bits = splitmix64(colours);
            // Half the channels near the ends of the range, half anywhere.
            std::uint32_t v = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const auto byte = static_cast<std::uint32_t>((bits >> (8 * c)) & 0xFF);
                const bool near_end = (bits >> (32 + c)) & 1;
                v |= (near_end ? (byte & 0x80 ? 255 - (byte & 7) : byte & 7) : byte) << (8 * c);
            }
            px = v;
        }
        std::vector<std::uint32_t> b = a;
        vector_noise.camera_on(path, a.data(), a.size());
        scalar_noise.camera(b.data(), b.size(), false);
        ASSERT_EQ(a, b) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Noise, CameraNoiseTwin,
    ::testing::Combine(
        ::testing::Values(TwinCase{"empty", 20, 0}, TwinCase{"one_pixel", 20, 1},
                          TwinCase{"tail_only", 20, 15}, TwinCase{"one_block", 20, 16},
                          TwinCase{"block_and_one", 20, 17},
                          TwinCase{"default_camera", 20, 52 * 39},
                          TwinCase{"small_sigma", 0.7, 333},
                          TwinCase{"largest_sigma", 255, 52 * 39},
                          // The largest offsets 127 and 128: the last sigma whose table fits in
                          // signed bytes (the byte kernel) and the first that does not.
                          TwinCase{"offsets_fit_bytes", 29.3, 52 * 39},
                          TwinCase{"offsets_exceed_bytes", 29.6, 52 * 39}),
        ::testing::Values(NoisePath::avx2, NoisePath::avx512)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == NoisePath::avx2 ? "_avx2" : "_avx512");
    });

// Seeded: the same seed gives the same frames, another seed other ones; no noise, no change.
TEST(Noise, DeterminedByTheSeed) {
    const auto frames = [](double sigma, std::uint64_t seed) {
        WorldDesc desc;
        desc.camera_noise = sigma;
        desc.noise_seed = seed;
        Noise noise(desc);
        std::vector<std::uint32_t> f(3 * kWidth * kHeight, kGrey);
        noise.camera(f.data(), kWidth * kHeight);
        noise.camera(f.data() + kWidth * kHeight, 2 * kWidth * kHeight);
        return f;
    };
    EXPECT_EQ(frames(20, 7), frames(20, 7));
    EXPECT_NE(frames(20, 7), frames(20, 8));
    EXPECT_EQ(frames(0, 7), std::vector<std::uint32_t>(3 * kWidth * kHeight, kGrey));
}

}  // namespace
}  // namespace sim
