// Camera noise on a default-size frame (52 x 39): the straightforward Box-Muller deviate per
// channel against the quantile table (through its alias form up to sigma 29.3), one pixel at a
// time and in vector lanes (the path runs use where the processor has it), side by side; wheel
// noise per step. Items are pixels (steps for the wheels).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/noise.hpp"

namespace {

constexpr int kPixels = 52 * 39;

void BM_CameraNoiseBoxMuller(benchmark::State& state) {
    std::vector<std::uint32_t> frame(kPixels, 0xFF808080u);
    std::uint64_t rng = 7;
    for (auto _ : state) {
        sim::camera_noise_reference(frame.data(), frame.size(), 20.0, rng);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_CameraNoiseBoxMuller);

void camera_noise_table(benchmark::State& state, sim::NoisePath path, double sigma) {
    if (!sim::Noise::path_available(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    sim::WorldDesc desc;
    desc.camera_noise = sigma;
    sim::Noise noise(desc);
    std::vector<std::uint32_t> frame(kPixels, 0xFF808080u);
    for (auto _ : state) {
        noise.camera_on(path, frame.data(), frame.size());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK_CAPTURE(camera_noise_table, OnePixelAtATime, sim::NoisePath::scalar, 20.0)
    ->Name("BM_CameraNoiseTableScalar");
// AVX2 without AVX-512: what processors without AVX-512 run.
BENCHMARK_CAPTURE(camera_noise_table, Avx2, sim::NoisePath::avx2, 20.0)
    ->Name("BM_CameraNoiseTableAvx2");
// The path runs take here (AVX-512 with VBMI where the processor has it): the alias sampler for
// sigma 20, the 16-bit table for sigma 40 (offsets beyond a byte).
BENCHMARK_CAPTURE(camera_noise_table, Vector, sim::Noise::best_path(), 20.0)
    ->Name("BM_CameraNoiseTable");
BENCHMARK_CAPTURE(camera_noise_table, Vector16, sim::Noise::best_path(), 40.0)
    ->Name("BM_CameraNoiseTableSigma40");

// The table (65,536 rounded quantiles) built once per run.
void BM_QuantileTable(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim::quantile_offsets(20.0).data());
    }
}
BENCHMARK(BM_QuantileTable);

void BM_WheelNoise(benchmark::State& state) {
    sim::WorldDesc desc;
    desc.wheel_speed_noise = 0.05;
    sim::Noise noise(desc);
    double left = 4.0, right = 4.0;
    for (auto _ : state) {
        noise.wheels(left, right);
        left = right = 4.0;
        benchmark::DoNotOptimize(left);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WheelNoise);

}  // namespace

BENCHMARK_MAIN();
