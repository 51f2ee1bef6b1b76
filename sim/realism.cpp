/*
 * Lists, as text for people, the realism settings of a world description that depart from the
 * ideal. Each scalar effect counts as on when positive, and distortion when nonzero. The wheel
 * scale counts when either side differs from 1, and the lighting gradient when either component is
 * nonzero. Entries come in the fixed order of the checks below.
 */
#include "sim/realism.hpp"

#include <cstdio>

namespace sim {
namespace {

std::string number(double v) {
    char buf[32];
    // %g keeps at most six significant digits and drops trailing zeros, so 0.050 prints as 0.05
    // and 1e-7 as 1e-07: fit for reading, not for reading back exactly.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::vector<std::string> effects_in_force(const WorldDesc& w) {
    std::vector<std::string> out;
    // Each unit carries its own leading space and unitless fields pass "", so friction 0.6 reads
    // "robot.friction 0.6" with no trailing space.
    auto add = [&](bool on, const char* field, double v, const char* unit) {
        if (on) {
            out.push_back(std::string(field) + " " + number(v) + unit);
        }
    };
    add(w.motor_time_constant_s > 0, "robot.motor_time_constant", w.motor_time_constant_s, " s");
    add(w.max_wheel_acceleration_rad_s2 > 0, "robot.max_wheel_acceleration",
        w.max_wheel_acceleration_rad_s2, " rad/s^2");
    add(w.wheel_deadband_rad_s > 0, "robot.wheel_deadband", w.wheel_deadband_rad_s, " rad/s");
    if (w.wheel_scale[0] != 1.0 || w.wheel_scale[1] != 1.0) {
        out.push_back("robot.wheel_scale [" + number(w.wheel_scale[0]) + ", " +
                      number(w.wheel_scale[1]) + "]");
    }
    add(w.command_latency_s > 0, "robot.command_latency", w.command_latency_s, " s");
    add(w.friction_mu > 0, "robot.friction", w.friction_mu, "");
    add(w.camera_latency_s > 0, "camera.latency", w.camera_latency_s, " s");
    add(w.camera_frame_rate_hz > 0, "camera.frame_rate", w.camera_frame_rate_hz, " Hz");
    add(w.camera_exposure_s > 0, "camera.exposure", w.camera_exposure_s, " s");
    add(w.camera_vignetting > 0, "camera.vignetting", w.camera_vignetting, "");
    add(w.camera_distortion_k1 != 0, "camera.distortion", w.camera_distortion_k1, "");
    const FloorLighting& l = w.floor_lighting;
    if (l.gradient_x_per_m != 0 || l.gradient_z_per_m != 0) {
        out.push_back("floor.lighting.gradient [" + number(l.gradient_x_per_m) + ", " +
                      number(l.gradient_z_per_m) + "] 1/m");
    }
    // The spot is listed only when its gain is not 1 and its radius or softness is positive; a
    // spot with zero radius and zero softness is left out whatever its gain.
    if (l.spot_gain != 1.0 && (l.spot_radius_m > 0 || l.spot_softness_m > 0)) {
        out.push_back("floor.lighting.spot gain " + number(l.spot_gain) + " at (" +
                      number(l.spot_x_m) + ", " + number(l.spot_z_m) + "), radius " +
                      number(l.spot_radius_m) + " m, softness " + number(l.spot_softness_m) + " m");
    }
    return out;
}

}  // namespace sim
