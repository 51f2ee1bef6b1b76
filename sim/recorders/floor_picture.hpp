// The floor seen from above as a picture (z to the right, x up, as Robot.m plots it): the top
// view and the replay page draw on it.
#pragma once

#include "sim/floor_texture.hpp"
#include "sim/png_image.hpp"

namespace sim {

// Where the picture's pixels lie: column i covers z from z_min + i * texel_z, row j covers x
// from x_max - j * texel_x downwards.
struct PictureFrame {
    int width = 1, height = 1;
    double texel_x_m = 1, texel_z_m = 1, x_max_m = 0, z_min_m = 0;
};

// A frame of about `texel_m` pixels over the whole floor.
PictureFrame picture_frame(const WorldDesc& world, double texel_m);

// The floor texture sampled at each pixel's centre; alpha 255.
RgbaImage floor_picture(const FloorTexture& floor, const PictureFrame& frame);

}  // namespace sim
