// The wheel motors: what a speed command becomes.
#pragma once

#include "sim/world_desc.hpp"

namespace sim {

// The command [rad/s] a motor accepts for `omega_rad_s`: held to the motor's speed limit, and 0
// for NaN.
double held_command(const WorldDesc& world, double omega_rad_s);

}  // namespace sim
