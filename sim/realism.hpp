// The realism settings a world has in force, as text for people (linesim check).
#pragma once

#include <string>
#include <vector>

#include "sim/world_desc.hpp"

namespace sim {

// One entry per effect that is on, "field value unit" (e.g. "camera.latency 0.05 s"), in the
// order of docs/worlds.md; empty for an ideal world.
std::vector<std::string> effects_in_force(const WorldDesc& world);

}  // namespace sim
