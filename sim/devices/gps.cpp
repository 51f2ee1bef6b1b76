/*
 * Reports the robot's centre, with y fixed at the wheel radius.
 */
#include "sim/devices/gps.hpp"

namespace sim {

std::array<double, 3> gps_reading(const WorldDesc& world, const Pose2& pose) {
    return {pose.x_m, world.wheel_radius_m, pose.z_m};
}

}  // namespace sim
