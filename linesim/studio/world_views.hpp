// What the studio's page shows of a world, computed by the world's own code: the lines as the
// loader reads them (each segment's end pose, points along the centre, length, closed or open),
// the floor as the world draws it, and the camera's view from a point of a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/world.hpp"
#include "sim/world_desc.hpp"

namespace linesim::studio {

// World text from the page, read by the same loader and under the same size bound as a world
// file; relative image paths start at `base_dir`. Throws sim::WorldFileError.
sim::WorldDesc parse_page_world(const std::string& text, const std::string& base_dir);

// {"lines":[{"length_m","closed","start":[x,z,h],"segments":[{"kind","end":[x,z,h]}],
//  "points":[[x,z],...]}], "floor":{...}, "robot":[x,z,h]} for the page.
std::string track_json(const sim::WorldDesc& world);

// The pose at arc length `s_m` [m] from the start of line `line` (clamped to the line).
sim::Pose2 pose_on_line(const sim::LineDesc& line, double s_m);

// PNG bytes of the floor seen from above (z to the right, x up), its longer side about
// `longest_px` pixels.
std::vector<std::uint8_t> floor_png(const sim::World& world, int longest_px);

// PNG bytes of the frame the robot's camera sees from `pose`, as the world renders it.
std::vector<std::uint8_t> camera_png(const sim::World& world, const sim::Pose2& pose);

}  // namespace linesim::studio
