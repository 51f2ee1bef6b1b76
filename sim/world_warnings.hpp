// Things in a loadable world that a user most likely did not mean, each as one line for stderr
// ("world: warning: ...").
#pragma once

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

}  // namespace sim
