// Uneven light over the floor (floor.lighting, sim/world_desc.hpp's FloorLighting): a linear
// gradient and one soft-edged spot or shadow, baked into the floor texture when the world
// loads, so that it costs nothing per frame. Each texel's colour channels are multiplied by the
// gain at its centre, held within 0-255 and rounded half up; the line byte is kept.
#pragma once

#include "sim/floor_texture.hpp"
#include "sim/world_desc.hpp"

namespace sim {

// The light's gain at floor point (x, z).
double lighting_gain(const WorldDesc& world, double x_m, double z_m);

// Lights level 0 of the floor texture (x_max and z_min: the floor's edges, as FloorTexture).
void light_floor(const WorldDesc& world, double x_max_m, double z_min_m, MipLevel& level0);

}  // namespace sim
