// Readers of the world file's sections: each reads its section of the YAML tree (a missing
// section leaves the defaults) into the description, and throws WorldFileError at the first
// field that is wrong.
#pragma once

#include <yaml-cpp/yaml.h>

#include "sim/world_desc.hpp"
#include "sim/yaml_fields.hpp"

namespace sim {

void read_floor(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_lines(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_robot(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_camera(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_display(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_tof(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_walls(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_lights(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_noise(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);
void read_outputs(const FieldReader& rd, const YAML::Node& root, WorldDesc& w);

}  // namespace sim
