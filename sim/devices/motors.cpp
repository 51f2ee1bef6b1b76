/*
 * Turns a wheel speed command into one within the world's speed limit.
 */
#include "sim/devices/motors.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

double held_command(const WorldDesc& world, double omega) {
    const double limit = world.max_wheel_speed_rad_s;
    // NaN is tested first because std::clamp would return NaN unchanged.
    return std::isnan(omega) ? 0.0 : std::clamp(omega, -limit, limit);
}

}  // namespace sim
