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

// One piece of a line: a straight of `length_m`, or an arc of `angle_rad` (positive turns
// left) on a circle of `radius_m`.
struct SegmentDesc {
    enum class Kind { straight, arc } kind = Kind::straight;
    double length_m = 0.0;
    double radius_m = 0.0;
    double angle_rad = 0.0;
    double width_m = 0.0;
    Rgb color;
};

// A chain of segments, each starting where the previous one ends, tangent to it.
struct LineDesc {
    Pose2 start;
    std::vector<SegmentDesc> segments;
};

struct WallDesc {
    double x0_m = 0, z0_m = 0, x1_m = 0, z1_m = 0;
};

struct LightDesc {
    double x_m = 0, z_m = 0;
    double height_m = 1.0;
    double intensity = 0.0;  // [counts m^2]: the fall of a facing sensor's reading at 1 m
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

    std::vector<LineDesc> lines;

    // Robot.
    Pose2 robot_start;
    double wheel_radius_m = 0.0205;
    double axle_length_m = 0.052;
    double max_wheel_speed_rad_s = 6.28;
    double body_radius_m = 0.037;

    // Camera: pinhole, `pitch` below the horizontal, mounted `forward_offset` ahead of the
    // robot's centre at `mount_height` above the floor.
    int camera_width_px = 52;
    int camera_height_px = 39;
    double camera_fov_rad = 84.3 * std::numbers::pi / 180;  // horizontal field of view
    double camera_mount_height_m = 0.05;
    double camera_forward_offset_m = 0.01;
    double camera_pitch_rad = 65 * std::numbers::pi / 180;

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
