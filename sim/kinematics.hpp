// Differential drive, integrated exactly: with both wheel speeds constant over a step the
// robot's centre moves on a circular arc (or a straight line), so one closed-form update per
// step is exact for any step length.
#pragma once

#include "sim/geometry.hpp"

namespace sim {

struct DriveGeometry {
    double wheel_radius_m = 0.0205;
    double axle_length_m = 0.052;
};

// The pose after `dt_s` seconds with the left and right wheels turning at `omega_left` and
// `omega_right` [rad/s] (positive drives forward). Heading grows when the right wheel is the
// faster, i.e. the robot turns left (counterclockwise seen from above).
Pose2 advance_pose(const Pose2& pose, double omega_left_rad_s, double omega_right_rad_s,
                   const DriveGeometry& drive, double dt_s);

// The pose after `dt_s` seconds at forward speed `v_m_s` and turn rate `w_rad_s` (constant):
// the arc that advance_pose drives.
Pose2 advance_body(const Pose2& pose, double v_m_s, double w_rad_s, double dt_s);

// Grip: the turn rate [rad/s] the floor lets the robot take at forward speed v when the wheels
// ask for w: |v w| (the lateral acceleration) held within mu g, so a turn that asks for more
// slides wide on a circle of radius v^2 / (mu g). mu = 0 is perfect grip (w unchanged).
double grip_limited_turn(double v_m_s, double w_rad_s, double mu);

constexpr double kGravity = 9.81;  // [m/s^2]

}  // namespace sim
