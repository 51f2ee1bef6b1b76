// The track's two per-step queries on a circle of radius 0.5 m drawn as n small arcs (1,000,
// 20,000, 100,000), asked as a run asks them: from points 1 mm off the line that move 1 mm
// along it per query, with last step's nearest segment and arc length as hints. Each query
// over every segment (the straightforward twin) and through the spatial index, side by side.
// Items are queries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "sim/recorders/lap_timer.hpp"
#include "sim/track.hpp"
#include "sim/world_file.hpp"

namespace {

sim::Track circle_of(int n) {
    std::string yaml = "lines:\n  - start: {x: 0.5, z: 0, heading: 90}\n    segments:\n";
    const std::string arc = "    - {arc: " + std::to_string(360.0 / n) + ", radius: 0.5}\n";
    for (int i = 0; i < n; ++i) {
        yaml += arc;
    }
    return sim::Track(sim::parse_world(yaml, "bench", ".").lines);
}

template <bool kIndexed>
void BM_TrackDistance(benchmark::State& state) {
    const sim::Track track = circle_of(static_cast<int>(state.range(0)));
    int nearest = -1;
    double a = 0, sum = 0;
    for (auto _ : state) {
        a += 0.002;
        const double x = 0.501 * std::cos(a), z = 0.501 * std::sin(a);
        sum += kIndexed ? track.distance_to_line(x, z, &nearest)
                        : track.distance_to_line_linear(x, z, &nearest);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

template <bool kIndexed>
void BM_TrackLocate(benchmark::State& state) {
    const sim::Track track = circle_of(static_cast<int>(state.range(0)));
    double a = 0, s = 0;
    for (auto _ : state) {
        a += 0.002;
        const double x = 0.501 * std::cos(a), z = 0.501 * std::sin(a);
        s = kIndexed ? track.locate(0, x, z, s, 0.1) : track.locate_linear(0, x, z, s, 0.1);
    }
    benchmark::DoNotOptimize(s);
    state.SetItemsProcessed(state.iterations());
}

// Lap timing's own work per step: the timer told of each step's progress along a 4.2 m loop
// at the default run's 1.55 mm per step (a crossing every 2,700 steps). Items are steps.
void BM_LapTimerAdvance(benchmark::State& state) {
    const double len = 4.2, step_m = 0.00155;
    sim::LapTimer timer(len, len, true);
    double progress = 0;
    std::int64_t t_ms = 0;
    for (auto _ : state) {
        timer.advance(progress, progress + step_m, t_ms, t_ms + 16);
        progress += step_m;
        t_ms += 16;
        if (timer.crossings_ms().size() >= sim::LapTimer::kMaxCrossings - 1) {
            timer = sim::LapTimer(progress + len, len, true);  // never reached in practice
        }
    }
    benchmark::DoNotOptimize(timer.crossings_ms().size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LapTimerAdvance);

BENCHMARK_TEMPLATE(BM_TrackDistance, false)->Arg(1000)->Arg(20000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_TrackDistance, true)->Arg(1000)->Arg(20000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_TrackLocate, false)->Arg(1000)->Arg(20000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_TrackLocate, true)->Arg(1000)->Arg(20000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
