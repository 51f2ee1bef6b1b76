// The wheel motors: what a speed command becomes, and how each wheel's speed follows it.
//
// A command u is first held to the speed limit (held_command). A command given at robot time t
// takes effect at t + robot.command_latency (on top of the one-step delay every command has).
// The wheel's target is then 0 when |u| < robot.wheel_deadband, else wheel_scale[i] * u. The
// wheel's speed w follows its target as a first-order lag whose rate is held within the
// acceleration limit a:
//   dw/dt = clamp((target - w) / tau, -a, a)
// (tau = 0: the rate is a until the target is reached; a = 0: no limit; both 0: w = target at
// once). Over an interval with a constant target this has a closed form: a ramp at +-a while
// |target - w| > a tau, then the exponential approach; wheel_motion gives the speed at the
// interval's end and the angle turned during it, both exact.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "sim/geometry.hpp"
#include "sim/world_desc.hpp"

namespace sim {

// The command [rad/s] a motor accepts for `omega_rad_s`: held to the motor's speed limit, and 0
// for NaN.
double held_command(const WorldDesc& world, double omega_rad_s);

// The speed [rad/s] wheel `wheel` (0 left, 1 right) aims for under the command `command_rad_s`:
// the deadband, then the wheel's scale.
double wheel_target(const WorldDesc& world, int wheel, double command_rad_s);

struct WheelMotion {
    double end_rad_s = 0;  // speed at the end of the interval
    double angle_rad = 0;  // angle turned during it: the integral of the speed
};

// Exact motion of a wheel from speed `start_rad_s` towards `target_rad_s` over `dt_s`, with
// time constant `tau_s` (0: none) and acceleration limit `accel_rad_s2` (0: none).
WheelMotion wheel_motion(double start_rad_s, double target_rad_s, double tau_s, double accel_rad_s2,
                         double dt_s);

// The longest sub-step [ms] of the drive's integration.
constexpr double kDriveSubstepMs = 1.0;

// The drive with its motor effects: the commands waiting for their latency, each wheel's speed,
// and the motion over a step. Between the moments a command takes effect the wheels' speeds
// follow wheel_motion exactly; the pose is advanced in equal sub-steps of at most
// kDriveSubstepMs, each an exact arc at the sub-step's exact mean wheel speeds (the mean of the
// speed's closed form), with the turn rate held by the grip (grip_limited_turn). Distance and
// heading are therefore exact; the position's only approximation is that within a sub-step of
// 1 ms the turn rate is taken as constant.
class MotorDrive {
  public:
    explicit MotorDrive(const WorldDesc& world);

    // Drives `pose` from robot time `t0_ms` for `dt_ms`. `command` is the command in force
    // from the controller at t0 (given then; it acts after the command latency).
    // `slip` scales the speeds the wheels turn over the ground (wheel noise, 1 without).
    // Returns each wheel's mean speed over the step as turned (slip included).
    std::array<double, 2> drive(Pose2& pose, std::int64_t t0_ms, int dt_ms,
                                const std::array<double, 2>& command,
                                const std::array<double, 2>& slip);

    // Each wheel's speed now [rad/s] (before slip).
    const std::array<double, 2>& wheel_speeds() const { return speed_; }

    // Commands held: the one in force and those still waiting (bounded by latency / step + 1).
    std::size_t commands_held() const { return commands_.size(); }

  private:
    struct Command {
        double effective_ms;
        std::array<double, 2> rad_s;
    };
    const WorldDesc& world_;
    double latency_ms_;
    std::deque<Command> commands_;
    std::array<double, 2> speed_{0.0, 0.0};
};

}  // namespace sim
