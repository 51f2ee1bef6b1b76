/*
 * Derives the proximity, light and time-of-flight readings from a pose, recomputing them from the
 * world description on every call. Proximity and light sensor i sit on the body's rim at the
 * heading plus kSensorAngles[i]. proximity_at casts an unbounded ray from there to the walls and
 * maps the distance through kProximityTable. light_at sums the world's sources along the sensor's
 * axis. tof_mm_at casts a ray from the front of the rim, capped at the world's range.
 */
#include "sim/devices/range_sensors.hpp"

#include <algorithm>
#include <cmath>

namespace sim {
const std::array<double, 8> kSensorAngles = {-17 * kDegToRad,  -49 * kDegToRad, -90 * kDegToRad,
                                             -150 * kDegToRad, 150 * kDegToRad, 90 * kDegToRad,
                                             49 * kDegToRad,   17 * kDegToRad};

// Rows run from farthest to touching, and proximity_reading interpolates between neighbouring
// rows.
const std::array<CalibrationPoint, 10> kProximityTable = {{{67.19, 0.07},
                                                           {104.09, 0.06},
                                                           {120.0, 0.05},
                                                           {158.03, 0.04},
                                                           {234.93, 0.03},
                                                           {383.84, 0.02},
                                                           {601.46, 0.015},
                                                           {1465.63, 0.01},
                                                           {2133.33, 0.005},
                                                           {4095.0, 0.0}}};

double proximity_reading(double d) {
    // NaN and infinity (no wall) fail every comparison, so they land here too and read as the
    // farthest row, 67.19.
    if (!(d < kProximityTable[0].distance_m)) {
        return kProximityTable[0].reading;
    }
    if (d <= 0) {
        return kProximityTable[9].reading;
    }
    for (std::size_t k = 0; k + 1 < kProximityTable.size(); ++k) {
        const CalibrationPoint& a = kProximityTable[k];
        const CalibrationPoint& b = kProximityTable[k + 1];
        // For d = 0.045, which lies between 0.05 (120) and 0.04 (158.03), the result is 120 + 0.5
        // * 38.03 = 139.015.
        if (d <= a.distance_m && d >= b.distance_m) {
            return a.reading +
                   (d - a.distance_m) * (b.reading - a.reading) / (b.distance_m - a.distance_m);
        }
    }
    return kProximityTable[9].reading;
}

double ray_to_wall(const std::vector<WallDesc>& walls, double x, double z, double dx, double dz,
                   double max_m) {
    double best = max_m;
    for (const WallDesc& w : walls) {
        // Solve p + t d = a + s (b - a) for t >= 0, 0 <= s <= 1.
        const double ex = w.x1_m - w.x0_m;
        const double ez = w.z1_m - w.z0_m;
        // den is the cross product of the ray and the wall; a zero-length wall also gives 0 and is
        // skipped.
        const double den = dx * ez - dz * ex;
        if (std::fabs(den) < 1e-12) {
            continue;  // parallel
        }
        const double ax = w.x0_m - x;
        const double az = w.z0_m - z;
        // t is the distance along the ray because (dx, dz) is a unit vector, and starting best at
        // max_m drops hits beyond it.
        const double t = (ax * ez - az * ex) / den;
        const double s = (ax * dz - az * dx) / den;
        if (t >= 0 && s >= 0 && s <= 1) {
            best = std::min(best, t);
        }
    }
    return best;
}

double light_reading(const WorldDesc& world, double x, double z, double dx, double dz) {
    // Irradiance in reading counts: ambient, plus each source's intensity over the squared
    // distance, weighted by the cosine between the sensor's axis and the source (Lambert).
    double e = world.ambient_light;
    for (const LightDesc& l : world.lights) {
        const double lx = l.x_m - x;
        const double ly = l.height_m - kSensorHeight;
        const double lz = l.z_m - z;
        const double d2 = lx * lx + ly * ly + lz * lz;
        // Skips a source at the sensor point, which would divide by zero.
        if (d2 <= 1e-12) {
            continue;
        }
        // The axis is horizontal, so the source's height only lengthens the distance; a source of
        // intensity 100, 1 m ahead at sensor height, adds 100.
        const double cosine = (lx * dx + lz * dz) / std::sqrt(d2);
        // Sources behind the sensor or square to its side add nothing.
        if (cosine > 0) {
            e += l.intensity * cosine / d2;
        }
    }
    return std::max(0.0, 4095.0 - e);
}

namespace {

// Sensor i's position on the body's rim and its direction.
Pose2 sensor_pose(const WorldDesc& world, const Pose2& robot, int i) {
    const double a = robot.heading_rad + kSensorAngles[i];
    const double r = world.body_radius_m;
    // The direction is (cos a, -sin a) in (x, z), the same one the callers pass as the ray
    // direction.
    return Pose2{robot.x_m + r * std::cos(a), robot.z_m - r * std::sin(a), a};
}

}  // namespace

double proximity_at(const WorldDesc& world, const Pose2& robot, int i) {
    const Pose2 s = sensor_pose(world, robot, i);
    const double dist = ray_to_wall(world.walls, s.x_m, s.z_m, std::cos(s.heading_rad),
                                    -std::sin(s.heading_rad), HUGE_VAL);
    return proximity_reading(dist);
}

double light_at(const WorldDesc& world, const Pose2& robot, int i) {
    const Pose2 s = sensor_pose(world, robot, i);
    return light_reading(world, s.x_m, s.z_m, std::cos(s.heading_rad), -std::sin(s.heading_rad));
}

double tof_mm_at(const WorldDesc& world, const Pose2& p) {
    const double ox = p.x_m + world.body_radius_m * std::cos(p.heading_rad);
    const double oz = p.z_m - world.body_radius_m * std::sin(p.heading_rad);
    // With no wall within tof_range_m, the reading is that range itself, in mm.
    return 1000.0 * ray_to_wall(world.walls, ox, oz, std::cos(p.heading_rad),
                                -std::sin(p.heading_rad), world.tof_range_m);
}

}  // namespace sim
