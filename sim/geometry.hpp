// The world's basic geometry: poses in the floor plane, colours, angles.
//
// Frame: the floor is the plane spanned by x and z, y points up. Seen from above with z to the
// right and x up (the way Robot.m plots them), headings are measured counterclockwise from +x,
// so a robot with heading h moves along (cos h, -sin h) in (x, z), and a positive arc turns
// left.
#pragma once

#include <cstdint>
#include <numbers>

namespace sim {

inline constexpr double kDegToRad = std::numbers::pi / 180.0;  // [rad] per degree

// A colour as red, green, blue bytes.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Pose2 {
    double x_m = 0.0;
    double z_m = 0.0;
    double heading_rad = 0.0;  // counterclockwise from +x seen from above
};

}  // namespace sim
