// Things in a loadable world that a user most likely did not mean, each as one line for stderr
// ("world: warning: ...").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/world_desc.hpp"

namespace sim {

// Whether the robot's classifier marks a pixel of exactly this colour (its hue windows around
// red, yellow and blue, and far enough from grey).
bool classifier_marks(Rgb colour);

// One warning per line and colour that the classifier can never mark: the robot cannot see
// such a line.
std::vector<std::string> line_colour_warnings(const WorldDesc& world);

// How far [m] the start may be from every line before a run warns about it.
constexpr double kStartReachM = 0.1;

// The warning for a robot that starts `distance_m` from the nearest line (NaN: the floor has
// none), "" when it starts within kStartReachM of one.
std::string start_warning(const WorldDesc& world, double distance_m);

// The distance [m] from the start to the nearest of the world's lines, NaN when it has none;
// nothing for a floor image (its lines are found in the drawn floor, when a run starts).
std::optional<double> start_distance_to_lines(const WorldDesc& world);

// Every warning a run of `world` gives before its first step, as linesim check shows them.
std::vector<std::string> world_warnings(const WorldDesc& world);

}  // namespace sim
