// The motor and grip settings against their physical models, on open-loop drives of the
// simulation (no controller): each expected value is the model's closed form.
#include "sim/devices/motors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/simulation.hpp"
#include "sim/world_file.hpp"

namespace sim {
namespace {

constexpr double kR = 0.0205;  // the default wheel radius [m]

// Drives both wheels at `omega` from rest for `steps` steps of 16 ms; the poses after each.
std::vector<Pose2> drive(const std::string& robot, double left, double right, int steps) {
    const World world(parse_world("duration: 100\nrobot: {" + robot + "}\n", "w.yaml", "."));
    Simulation s(world);
    s.set_wheel_speed(0, left);
    s.set_wheel_speed(1, right);
    std::vector<Pose2> poses;
    for (int k = 0; k < steps; ++k) {
        EXPECT_TRUE(s.step(16));
        poses.push_back(s.pose());
    }
    return poses;
}

// First-order lag from rest: w(t) = W (1 - e^(-t/tau)), so the distance after t is
// r W (t - tau (1 - e^(-t/tau))).
struct LagCase {
    const char* name;
    double tau_s;
    double omega;
};

class MotorLag : public ::testing::TestWithParam<LagCase> {};

TEST_P(MotorLag, DistanceAfterASpeedStepIsTheModels) {
    const LagCase& c = GetParam();
    const std::vector<Pose2> poses =
        drive("motor_time_constant: " + std::to_string(c.tau_s), c.omega, c.omega, 100);
    for (int k : {0, 4, 19, 99}) {
        const double t = (k + 1) * 0.016;
        const double expected = kR * c.omega * (t - c.tau_s * (1 - std::exp(-t / c.tau_s)));
        EXPECT_NEAR(poses[k].x_m, expected, 1e-3 * std::fabs(expected)) << "t = " << t;
        EXPECT_EQ(poses[k].z_m, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Motors, MotorLag,
                         ::testing::Values(LagCase{"short", 0.02, 5.0},
                                           LagCase{"typical", 0.1, 5.0},
                                           LagCase{"slow_backwards", 0.5, -3.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// With an acceleration limit a and no lag, the speed ramps at exactly a until the command:
// after t it is min(a t, W), and the distance is a t^2 / 2 while ramping.
TEST(Motors, AccelerationLimitRampsAtExactlyTheLimit) {
    const World world(parse_world("robot: {max_wheel_acceleration: 20}\n", "w.yaml", "."));
    Simulation s(world);
    s.set_wheel_speed(0, 5.0);
    s.set_wheel_speed(1, 5.0);
    for (int k = 1; k <= 30; ++k) {
        ASSERT_TRUE(s.step(16));
        const double t = k * 0.016;
        EXPECT_NEAR(s.wheel_speeds()[0], std::min(20 * t, 5.0), 1e-12) << "t = " << t;
        EXPECT_NEAR(s.wheel_speeds()[1], std::min(20 * t, 5.0), 1e-12);
        if (20 * t <= 5.0) {
            EXPECT_NEAR(s.pose().x_m, kR * 20 * t * t / 2, 1e-12);
        }
    }
}

// Lag and limit together: the rate is held at the limit while the lag would ask for more,
// and never exceeds it.
TEST(Motors, LagUnderTheLimitNeverAcceleratesFasterThanTheLimit) {
    double w = 0;
    for (int k = 0; k < 200; ++k) {
        const WheelMotion m = wheel_motion(w, 6.0, 0.1, 30.0, 0.001);
        EXPECT_LE(m.end_rad_s - w, 30.0 * 0.001 + 1e-12);
        EXPECT_GE(m.end_rad_s, w);
        w = m.end_rad_s;
    }
    // Ramp for (6 - 30 * 0.1) / 30 = 0.1 s, then the lag: 3 e^(-0.1/0.1) short of 6 at 0.2 s.
    EXPECT_NEAR(w, 6.0 - 3.0 * std::exp(-1.0), 1e-9);
}

// Deadband and scale: a command below the deadband leaves the wheel stopped; above it each
// wheel turns at its scale times the command, so equal commands drive a circle of radius
// (L / 2) (sR + sL) / (sR - sL).
struct WheelCase {
    const char* name;
    const char* robot;
    double command;
    double left_turned, right_turned;
};

class WheelTarget : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelTarget, TurnsAsTheModelSays) {
    const WheelCase& c = GetParam();
    const World world(parse_world(std::string("robot: {") + c.robot + "}\n", "w.yaml", "."));
    Simulation s(world);
    s.set_wheel_speed(0, c.command);
    s.set_wheel_speed(1, c.command);
    ASSERT_TRUE(s.step(16));
    EXPECT_DOUBLE_EQ(s.wheel_speeds()[0], c.left_turned);
    EXPECT_DOUBLE_EQ(s.wheel_speeds()[1], c.right_turned);
}

INSTANTIATE_TEST_SUITE_P(
    Motors, WheelTarget,
    ::testing::Values(WheelCase{"below_deadband", "wheel_deadband: 0.5", 0.4, 0.0, 0.0},
                      WheelCase{"below_deadband_backwards", "wheel_deadband: 0.5", -0.4, 0, 0},
                      WheelCase{"at_deadband", "wheel_deadband: 0.5", 0.5, 0.5, 0.5},
                      WheelCase{"scaled", "wheel_scale: [1.0, 0.9]", 4.0, 4.0, 3.6},
                      WheelCase{"scaled_and_deadband", "wheel_scale: [0.5, 2], wheel_deadband: 1",
                                1.0, 0.5, 2.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Motors, UnequalWheelsDriveTheCircleTheirSpeedsMake) {
    const std::vector<Pose2> poses = drive("wheel_scale: [1.0, 0.9]", 4.0, 4.0, 200);
    // Centre of the circle: to the right of the start (the right wheel is the slower), at
    // distance R = (L / 2) (1 + 0.9) / (1 - 0.9) = 0.494 m.
    const double radius = 0.026 * 1.9 / 0.1;
    for (int k : {50, 120, 199}) {
        EXPECT_NEAR(std::hypot(poses[k].x_m, poses[k].z_m - radius), radius, 1e-9);
    }
}

// Command latency of k steps: the path is the latency-free one k steps later.
TEST(Motors, CommandLatencyShiftsThePathByWholeSteps) {
    const std::vector<Pose2> now = drive("motor_time_constant: 0.05", 3.0, 4.0, 40);
    const std::vector<Pose2> later =
        drive("motor_time_constant: 0.05, command_latency: 0.048", 3.0, 4.0, 43);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(later[k].x_m, 0.0);
    }
    for (int k = 0; k < 40; ++k) {
        EXPECT_NEAR(later[k + 3].x_m, now[k].x_m, 1e-12) << k;
        EXPECT_NEAR(later[k + 3].z_m, now[k].z_m, 1e-12) << k;
        EXPECT_NEAR(later[k + 3].heading_rad, now[k].heading_rad, 1e-12) << k;
    }
}

// Grip: a turn tighter than v^2 / (mu g) slides wide onto the circle of that radius. Wheels
// at 5 and 6 rad/s: v = 0.1128 m/s, and without slip a circle of 0.286 m; mu = 0.0005 allows
// only v^2 / (mu g) = 2.59 m.
struct GripCase {
    const char* name;
    double mu;
    double left, right;
};

class Grip : public ::testing::TestWithParam<GripCase> {};

TEST_P(Grip, TooTightATurnDrivesTheCircleOfRadiusVSquaredOverMuG) {
    const GripCase& c = GetParam();
    const std::vector<Pose2> poses =
        drive("friction: " + std::to_string(c.mu), c.left, c.right, 4000);
    const double v = kR * (c.left + c.right) / 2;
    const double expected = v * v / (c.mu * 9.81);
    // The wheels ask for a tighter circle than the grip allows.
    ASSERT_LT(std::fabs(v / (kR * (c.right - c.left) / 0.052)), expected);
    // The circle through three poses spread over the run.
    const Pose2& a = poses[999];
    const Pose2& b = poses[1999];
    const Pose2& d = poses[3999];
    const double ax = a.x_m, az = a.z_m, bx = b.x_m, bz = b.z_m, cx = d.x_m, cz = d.z_m;
    const double den = 2 * (ax * (bz - cz) + bx * (cz - az) + cx * (az - bz));
    const double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    const double ux = (a2 * (bz - cz) + b2 * (cz - az) + c2 * (az - bz)) / den;
    const double uz = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / den;
    const double radius = std::hypot(ax - ux, az - uz);
    EXPECT_NEAR(radius, expected, 0.01 * expected);
}

INSTANTIATE_TEST_SUITE_P(Motors, Grip,
                         ::testing::Values(GripCase{"left_turn", 0.0005, 5.0, 6.0},
                                           GripCase{"right_turn", 0.001, 6.0, 3.0},
                                           GripCase{"spin_forward", 0.002, -1.0, 6.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A turn within the grip is not changed at all.
TEST(Motors, TurnWithinTheGripIsUntouched) {
    const std::vector<Pose2> ideal = drive("", 5.0, 6.0, 100);
    const std::vector<Pose2> grippy = drive("friction: 0.8", 5.0, 6.0, 100);
    EXPECT_NEAR(grippy.back().x_m, ideal.back().x_m, 1e-12);
    EXPECT_NEAR(grippy.back().z_m, ideal.back().z_m, 1e-12);
}

// Commands waiting for their latency are bounded by latency / step, however long the run.
TEST(Motors, LatencyQueueStaysBounded) {
    const World world(
        parse_world("duration: 1000\nrobot: {command_latency: 0.5}\n", "w.yaml", "."));
    Simulation s(world);
    std::size_t most = 0;
    for (int k = 0; k < 20000; ++k) {
        s.set_wheel_speed(0, k % 7);  // a new command every step
        s.set_wheel_speed(1, k % 5);
        ASSERT_TRUE(s.step(16));
        most = std::max(most, s.commands_held());
    }
    EXPECT_LE(most, 500 / 16 + 2);
}

}  // namespace
}  // namespace sim
