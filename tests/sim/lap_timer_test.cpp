// Lap timing: gate crossings interpolated between steps to the millisecond, held against the
// geometry of a robot driven open-loop around a circle, and the timer's own edge cases.
#include "sim/recorders/lap_timer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "sim/simulation.hpp"
#include "sim/world.hpp"
#include "sim/world_file.hpp"

namespace {

// A robot whose centre starts on a circle line of radius r, facing along it, with both wheels
// set once so that it drives that circle at v: omega = v / r, each wheel's rim speed
// v (1 -+ L / 2r). Every lap then takes T = 2 pi r / v, so crossing k happens at k T, which the
// timer must give rounded to the millisecond.
struct CircleCase {
    const char* name;
    double radius_m;
    double speed_m_s;
    double turn;  // +1 left (arc 360), -1 right (arc -360)
    double duration_s;
    double gate_m = 0;  // the world's gate, along the line from its start
};

class CircleLaps : public ::testing::TestWithParam<CircleCase> {};

TEST_P(CircleLaps, EveryLapTakesTwoPiROverV) {
    const CircleCase& c = GetParam();
    const std::string yaml = "duration: " + std::to_string(c.duration_s) +
                             "\nfloor: {size: [4, 4]}\nlines: [{gate: " + std::to_string(c.gate_m) +
                             ", segments: [{arc: " + std::to_string(360 * c.turn) +
                             ", radius: " + std::to_string(c.radius_m) + "}]}]\n";
    const sim::World world(sim::parse_world(yaml, "circle.yaml", "."));
    sim::Simulation sim(world);
    const double half_axle = world.desc().axle_length_m / 2;
    const double wheel = world.desc().wheel_radius_m;
    const double ratio = c.turn * half_axle / c.radius_m;
    const double left = c.speed_m_s * (1 - ratio) / wheel;
    const double right = c.speed_m_s * (1 + ratio) / wheel;
    ASSERT_LT(std::max(std::fabs(left), std::fabs(right)), world.desc().max_wheel_speed_rad_s);
    sim.set_wheel_speed(0, left);
    sim.set_wheel_speed(1, right);
    while (sim.step(16)) {
    }
    const sim::RunMetrics m = sim.metrics();

    // Crossing k at g / v + k T: the first (k = 0) is the start itself when the gate is there.
    const double lap_ms = 2 * std::numbers::pi * c.radius_m / c.speed_m_s * 1000;
    const double first_ms = c.gate_m / c.speed_m_s * 1000;
    const auto laps =
        static_cast<std::size_t>(std::floor((c.duration_s * 1000 - first_ms) / lap_ms));
    ASSERT_GE(laps, 2u);
    ASSERT_EQ(m.gate_crossings_ms.size(), laps + 1);
    for (std::size_t k = 0; k <= laps; ++k) {
        EXPECT_EQ(m.gate_crossings_ms[k], std::llround(first_ms + static_cast<double>(k) * lap_ms))
            << "crossing " << k;
    }
    ASSERT_EQ(m.lap_times_s.size(), laps);
    EXPECT_EQ(m.lap_times_s[0], std::llround(lap_ms) / 1000.0);
    for (const double lap : m.lap_times_s) {
        EXPECT_NEAR(lap * 1000, lap_ms, 1.0);
    }
}

// T: 0.25 m at 0.1 m/s: 15707.96 ms; 0.2 m at 0.1 m/s: 12566.37 ms; 0.15 m at 0.07 m/s:
// 13463.97 ms. With the gate 0.3 m along the first circle it is first crossed at 3000 ms, then
// at 18707.96, 34415.93 ms. None of these lies within 0.05 ms of a half millisecond.
INSTANTIATE_TEST_SUITE_P(Geometry, CircleLaps,
                         ::testing::Values(CircleCase{"left_r250_v100", 0.25, 0.1, 1, 65},
                                           CircleCase{"right_r200_v100", 0.2, 0.1, -1, 45},
                                           CircleCase{"left_r150_v70", 0.15, 0.07, 1, 30},
                                           CircleCase{"gate_moved_0_3_m", 0.25, 0.1, 1, 40, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// An open course timed to its finish: 2 m of straight, the finish 1.234 m along, the robot
// driven straight along it at 0.1 m/s from the line's start: finished at 12340 ms, one "lap"
// from the start, and no laps counted.
TEST(OpenCourse, FinishTime) {
    const sim::World world(
        sim::parse_world("duration: 20\nfloor: {size: [6, 6]}\nlines: [{finish: 1.234, segments: "
                         "[{straight: 2}]}]\n",
                         "open.yaml", "."));
    sim::Simulation sim(world);
    const double omega = 0.1 / world.desc().wheel_radius_m;
    sim.set_wheel_speed(0, omega);
    sim.set_wheel_speed(1, omega);
    while (sim.step(16)) {
    }
    const sim::RunMetrics m = sim.metrics();
    EXPECT_FALSE(m.laps_counted);
    EXPECT_EQ(m.gate_crossings_ms, (std::vector<std::int64_t>{0, 12340}));
    EXPECT_EQ(m.lap_times_s, std::vector<double>{12.34});
}

// The timer on its own: progress steps of 16 ms fed by hand.
struct TimerCase {
    const char* name;
    double first_gate_m, period_m;
    bool start_counts;
    std::vector<double> progress_m;  // at 0, 16, 32, ... ms
    std::vector<std::int64_t> crossings_ms;
};

class Timer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Timer, Crossings) {
    const TimerCase& c = GetParam();
    sim::LapTimer t(c.first_gate_m, c.period_m, c.start_counts);
    for (std::size_t i = 1; i < c.progress_m.size(); ++i) {
        t.advance(c.progress_m[i - 1], c.progress_m[i], 16 * static_cast<std::int64_t>(i - 1),
                  16 * static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(t.crossings_ms(), c.crossings_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, Timer,
    ::testing::Values(
        // Gate at 1.0 reached a quarter into the second step: 16 + 4 ms.
        TimerCase{"interpolated", 1.0, 2.0, false, {0.5, 0.9, 1.3}, {20}},
        // Reached exactly at a step's end counts then, not again.
        TimerCase{"exactly_at_step", 1.0, 2.0, false, {0.5, 1.0, 1.5}, {16}},
        // Back across the gate and forward again: one crossing, the first.
        TimerCase{"back_and_forth", 1.0, 2.0, false, {0.9, 1.1, 0.9, 1.1}, {8}},
        // Driven backwards from the gate: never crossed.
        TimerCase{"backwards", 2.0, 2.0, true, {0.0, -0.5, -1.5, -2.5}, {0}},
        // A line shorter than a step's travel: every gate passed within the step, each at its
        // own interpolated time (0.25 / 1.0 of 16 ms = 4 ms apart).
        TimerCase{"several_in_one_step", 0.25, 0.25, false, {0.0, 1.0}, {4, 8, 12, 16}},
        // An open course: the finish once, whatever follows.
        TimerCase{"finish_once", 1.0, 0.0, true, {0.0, 0.8, 1.2, 3.0}, {0, 24}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the first gate lies from the start on a closed line of 4 m.
struct GateCase {
    const char* name;
    double gate_s_m, start_s_m;
    double first_gate_m;
    bool start_counts;
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, FirstGate) {
    const GateCase& c = GetParam();
    const sim::ClosedGate g = sim::closed_gate(c.gate_s_m, c.start_s_m, 4.0);
    EXPECT_NEAR(g.first_gate_m, c.first_gate_m, 1e-9);
    EXPECT_EQ(g.start_counts, c.start_counts);
}

INSTANTIATE_TEST_SUITE_P(
    Closed, Gate,
    ::testing::Values(GateCase{"start_on_gate", 0.0, 0.0, 4.0, true},
                      // The line's start located at its end (the same point): on the gate.
                      GateCase{"start_at_line_end", 0.0, 4.0 - 1e-12, 4.0, true},
                      GateCase{"half_mm_past_gate", 1.0, 1.0005, 3.9995, true},
                      GateCase{"half_mm_before_gate", 1.0, 0.9995, 4.0005, true},
                      GateCase{"two_mm_past_gate", 1.0, 1.002, 3.998, false},
                      GateCase{"gate_ahead", 3.0, 0.5, 2.5, false},
                      GateCase{"gate_behind", 0.5, 3.0, 1.5, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
