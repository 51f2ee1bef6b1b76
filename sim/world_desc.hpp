// The description of one world: floor, lines, robot, camera, walls, lights, noise, outputs and
// the run's length, as plain values with their defaults. It is what the engine (sim/world.hpp)
// is built from and what the loader (sim/world_file.hpp) makes from a YAML file; nothing here
// reads a file.
// Coordinates and headings follow sim/geometry.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "sim/geometry.hpp"
#include "sim/png_image.hpp"

namespace sim {

// One piece of a line: a straight of `length_m`, an arc of `angle_rad` (positive turns left)
// on a circle of `radius_m`, a corner (a turn of `angle_rad` on the spot, no radius), or a gap
// (`length_m` of straight line that is not drawn).
struct SegmentDesc {
    enum class Kind { straight, arc, corner, gap } kind = Kind::straight;
    double length_m = 0.0;
    double radius_m = 0.0;
    double angle_rad = 0.0;
    double width_m = 0.0;
    Rgb color;
};

// A short mark beside a line (a side marker): a straight bar parallel to the line at `at_m`
// along it, centred `offset_m` to its left (side +1) or right (side -1).
struct MarkerDesc {
    double at_m = 0.0;
    int side = 1;
    double length_m = 0.04;
    double offset_m = 0.06;  // from the line's centre to the bar's centre
    double width_m = 0.02;
    Rgb color;
};

// A chain of segments, each starting where the previous one ends (tangent to it, but after a
// corner), its side markers, and where its laps are timed: a closed line's start/finish gate
// (`gate_m` along it, default its start point) or an open line's finish (none by default).
struct LineDesc {
    Pose2 start;
    std::vector<SegmentDesc> segments;
    std::vector<MarkerDesc> markers;
    double gate_m = 0.0;
    double finish_m = -1.0;  // negative: no finish
};

struct WallDesc {
    double x0_m = 0, z0_m = 0, x1_m = 0, z1_m = 0;
};

struct LightDesc {
    double x_m = 0, z_m = 0;
    double height_m = 1.0;
    double intensity = 0.0;  // [counts m^2]: the fall of a facing sensor's reading at 1 m
};

// Uneven light over the floor (floor.lighting): the floor's colours are multiplied by
//   gain(x, z) = max(0, 1 + gradient_x (x - cx) + gradient_z (z - cz)) * spot(x, z)
// with (cx, cz) the floor's centre, and spot = spot_gain within spot_radius of the spot's centre,
// 1 beyond spot_radius + spot_softness, and between them spot_gain + (1 - spot_gain) s(u),
// s(u) = u^2 (3 - 2u) the smooth step of u = (d - radius) / softness.
struct FloorLighting {
    double gradient_x_per_m = 0.0;  // [1/m]
    double gradient_z_per_m = 0.0;  // [1/m]
    double spot_x_m = 0.0, spot_z_m = 0.0;
    double spot_radius_m = 0.0;
    double spot_softness_m = 0.0;
    double spot_gain = 1.0;  // below 1 a shadow, above 1 a spot of light
    bool any() const {
        return gradient_x_per_m != 0.0 || gradient_z_per_m != 0.0 ||
               (spot_gain != 1.0 && (spot_radius_m > 0.0 || spot_softness_m > 0.0));
    }
};

struct WorldDesc {
    std::string source_name;  // file name for messages, or "<default world>"
    // What the summary, summary.json and the replay page call the world: the file's `name`,
    // else its source name. linesim sets it to the world a run was made from.
    std::string name;
    std::string base_dir;  // folder that relative paths in the file start from

    double duration_s = 60.0;

    // Floor: a rectangle of size_x by size_z centred on (center_x, center_z).
    double floor_size_x_m = 2.0, floor_size_z_m = 2.0;
    double floor_center_x_m = 0.0, floor_center_z_m = 0.0;
    Rgb floor_color{200, 200, 200};
    std::string floor_image;       // PNG stretched over the floor, as given in the file
    RgbaImage floor_image_pixels;  // its pixels, read when the file is loaded
    double floor_texel_m = 0.002;
    FloorLighting floor_lighting;

    std::vector<LineDesc> lines;

    // Robot.
    Pose2 robot_start;
    double wheel_radius_m = 0.0205;
    double axle_length_m = 0.052;
    double max_wheel_speed_rad_s = 6.28;
    double body_radius_m = 0.037;

    // Motors and grip (docs/worlds.md, "Realism"); each 0 (or [1, 1]) is the ideal robot.
    double motor_time_constant_s = 0.0;           // first-order lag of each wheel
    double max_wheel_acceleration_rad_s2 = 0.0;   // 0: unlimited
    double wheel_deadband_rad_s = 0.0;            // smaller commands leave the wheel stopped
    std::array<double, 2> wheel_scale{1.0, 1.0};  // left, right: speed turned per unit commanded
    double command_latency_s = 0.0;               // on top of the one-step delay
    double friction_mu = 0.0;                     // lateral acceleration held within mu g

    // Camera: pinhole, `pitch` below the horizontal, mounted `forward_offset` ahead of the
    // robot's centre at `mount_height` above the floor.
    int camera_width_px = 52;
    int camera_height_px = 39;
    double camera_fov_rad = 84.3 * std::numbers::pi / 180;  // horizontal field of view
    double camera_mount_height_m = 0.05;
    double camera_forward_offset_m = 0.01;
    double camera_pitch_rad = 65 * std::numbers::pi / 180;
    // Camera realism (docs/worlds.md, "Realism"); each 0 is the ideal camera.
    double camera_latency_s = 0.0;
    double camera_frame_rate_hz = 0.0;  // 0: a new exposure at every reading
    double camera_exposure_s = 0.0;     // motion blur
    double camera_vignetting = 0.0;     // 0-1: the corners' fall of brightness
    double camera_distortion_k1 = 0.0;  // radial: r' = r (1 + k1 r^2), normalised coordinates

    // Whether any motor effect, or any camera effect that needs the pose's history or more
    // than one render, is on.
    bool motor_effects() const {
        return motor_time_constant_s > 0 || max_wheel_acceleration_rad_s2 > 0 ||
               wheel_deadband_rad_s > 0 || wheel_scale[0] != 1.0 || wheel_scale[1] != 1.0 ||
               command_latency_s > 0 || friction_mu > 0;
    }
    bool camera_timing_effects() const {
        return camera_latency_s > 0 || camera_frame_rate_hz > 0 || camera_exposure_s > 0;
    }

    // Display; 0 means the camera's size.
    int display_width_px = 0;
    int display_height_px = 0;

    double tof_range_m = 2.0;

    std::vector<WallDesc> walls;
    double ambient_light = 0.0;  // [counts]: fall of every light reading in the room's light
    std::vector<LightDesc> lights;

    std::uint64_t noise_seed = 1;
    double camera_noise = 0.0;       // standard deviation per channel [0-255 units]
    double wheel_speed_noise = 0.0;  // relative standard deviation of each wheel's speed

    // Outputs, each written at the end of the run when not empty (paths relative to the
    // working directory).
    std::string top_view_png;
    double top_view_texel_m = 0.004;
    std::string replay_html;
    std::string summary_json;
    std::string trajectory_csv;
};

}  // namespace sim
