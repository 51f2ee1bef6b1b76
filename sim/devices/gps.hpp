// The position sensor: the robot's centre [x, y, z] in world coordinates, y the axle's height
// above the floor, so that indices 0 and 2 plot the floor (sim/geometry.hpp).
#pragma once

#include <array>

#include "sim/geometry.hpp"
#include "sim/world_desc.hpp"

namespace sim {

std::array<double, 3> gps_reading(const WorldDesc& world, const Pose2& pose);

}  // namespace sim
