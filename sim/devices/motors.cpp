#include "sim/devices/motors.hpp"

#include <algorithm>
#include <cmath>

#include "sim/kinematics.hpp"

namespace sim {
namespace {

// The exponential approach from w0 to u with time constant tau over dt.
WheelMotion lag(double w0, double u, double tau, double dt) {
    const double gone = -std::expm1(-dt / tau);  // 1 - e^(-dt/tau), accurate for small dt
    return {u + (w0 - u) * (1.0 - gone), u * dt + (w0 - u) * tau * gone};
}

// A ramp at rate `rate` (signed) over dt.
WheelMotion ramp(double w0, double rate, double dt) {
    return {w0 + rate * dt, w0 * dt + 0.5 * rate * dt * dt};
}

}  // namespace

double held_command(const WorldDesc& world, double omega) {
    const double limit = world.max_wheel_speed_rad_s;
    return std::isnan(omega) ? 0.0 : std::clamp(omega, -limit, limit);
}

double wheel_target(const WorldDesc& world, int wheel, double command) {
    if (std::fabs(command) < world.wheel_deadband_rad_s) {
        return 0.0;
    }
    return world.wheel_scale[wheel] * command;
}

WheelMotion wheel_motion(double w0, double u, double tau, double a, double dt) {
    if (dt <= 0) {
        return {w0, 0.0};
    }
    const double gap = u - w0;
    if (a <= 0) {
        return tau > 0 ? lag(w0, u, tau, dt) : WheelMotion{u, u * dt};
    }
    const double rate = gap > 0 ? a : -a;
    // The ramp lasts while the lag would ask for more than a: until |u - w| = a tau.
    const double ramp_s = (std::fabs(gap) - a * tau) / a;
    if (ramp_s <= 0) {
        return lag(w0, u, tau, dt);
    }
    if (dt <= ramp_s) {
        return ramp(w0, rate, dt);
    }
    const WheelMotion first = ramp(w0, rate, ramp_s);
    // Without a lag the ramp ends exactly on the target.
    const double reached = tau > 0 ? first.end_rad_s : u;
    const WheelMotion rest =
        tau > 0 ? lag(reached, u, tau, dt - ramp_s) : WheelMotion{u, u * (dt - ramp_s)};
    return {rest.end_rad_s, first.angle_rad + rest.angle_rad};
}

MotorDrive::MotorDrive(const WorldDesc& world)
    : world_(world),
      // Taken to the microsecond, so that a latency of whole steps falls on step ends exactly.
      latency_ms_(std::round(world.command_latency_s * 1e6) / 1e3) {
    commands_.push_back({-HUGE_VAL, {0.0, 0.0}});
}

std::array<double, 2> MotorDrive::drive(Pose2& pose, std::int64_t t0_ms, int dt_ms,
                                        const std::array<double, 2>& command,
                                        const std::array<double, 2>& slip) {
    const double t0 = static_cast<double>(t0_ms);
    const double t1 = t0 + dt_ms;
    if (commands_.back().rad_s != command) {
        commands_.push_back({t0 + latency_ms_, command});
    }
    // The command in force at t0 is the last one effective by then; older ones are done.
    while (commands_.size() > 1 && commands_[1].effective_ms <= t0) {
        commands_.pop_front();
    }
    const double r = world_.wheel_radius_m;
    std::array<double, 2> turned{0.0, 0.0};  // angle [rad], slip included
    double a = t0;
    for (std::size_t k = 0; a < t1; ++k) {
        // Piece [a, b): command k in force.
        const double b =
            k + 1 < commands_.size() ? std::min(t1, commands_[k + 1].effective_ms) : t1;
        if (b <= a) {
            continue;
        }
        const std::array<double, 2> target{wheel_target(world_, 0, commands_[k].rad_s[0]),
                                           wheel_target(world_, 1, commands_[k].rad_s[1])};
        const int n = static_cast<int>(std::ceil((b - a) / kDriveSubstepMs));
        const double h = (b - a) / n / 1000.0;  // [s]
        for (int i = 0; i < n; ++i) {
            std::array<double, 2> mean{};
            for (int wheel = 0; wheel < 2; ++wheel) {
                const WheelMotion m =
                    wheel_motion(speed_[wheel], target[wheel], world_.motor_time_constant_s,
                                 world_.max_wheel_acceleration_rad_s2, h);
                speed_[wheel] = m.end_rad_s;
                mean[wheel] = m.angle_rad / h * slip[wheel];
                turned[wheel] += m.angle_rad * slip[wheel];
            }
            const double v = r * (mean[1] + mean[0]) / 2;
            const double w = grip_limited_turn(v, r * (mean[1] - mean[0]) / world_.axle_length_m,
                                               world_.friction_mu);
            pose = advance_body(pose, v, w, h);
        }
        a = b;
    }
    if (dt_ms <= 0) {
        return speed_;
    }
    const double dt_s = dt_ms / 1000.0;
    return {turned[0] / dt_s, turned[1] / dt_s};
}

}  // namespace sim
