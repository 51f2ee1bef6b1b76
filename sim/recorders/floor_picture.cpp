/*
 * Draws the floor texture as an RGBA picture seen from above. picture_frame fits a pixel grid over
 * the floor's extent, and floor_picture samples the texture at the centre of each pixel of that
 * grid.
 */
#include "sim/recorders/floor_picture.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

PictureFrame picture_frame(const WorldDesc& w, double texel_m) {
    PictureFrame f;
    // Columns run along z and rows along x. The counts are rounded up, then the texel sizes shrink
    // to fit the floor exactly: a floor 2.05 m along z at 0.1 m gives 21 columns of about 0.0976
    // m.
    f.width = std::max(1, static_cast<int>(std::ceil(w.floor_size_z_m / texel_m)));
    f.height = std::max(1, static_cast<int>(std::ceil(w.floor_size_x_m / texel_m)));
    f.texel_z_m = w.floor_size_z_m / f.width;
    f.texel_x_m = w.floor_size_x_m / f.height;
    f.x_max_m = w.floor_center_x_m + w.floor_size_x_m / 2;
    f.z_min_m = w.floor_center_z_m - w.floor_size_z_m / 2;
    return f;
}

RgbaImage floor_picture(const FloorTexture& floor, const PictureFrame& f) {
    RgbaImage img;
    img.width = f.width;
    img.height = f.height;
    img.pixels.resize(static_cast<std::size_t>(f.width) * f.height * 4);
    for (int j = 0; j < f.height; ++j) {
        for (int i = 0; i < f.width; ++i) {
            // Row 0 holds the largest x, so x falls going down the picture; the +0.5 puts each
            // sample at the pixel's centre.
            const double x = f.x_max_m - (j + 0.5) * f.texel_x_m;
            const double z = f.z_min_m + (i + 0.5) * f.texel_z_m;
            const std::uint32_t t = floor.sample(0, x, z);
            std::uint8_t* p = &img.pixels[4 * (static_cast<std::size_t>(j) * f.width + i)];
            // Red is taken from bits 16 to 23 of the sample, green from 8 to 15 and blue from 0 to
            // 7; the top byte is not used, and alpha is always opaque.
            p[0] = static_cast<std::uint8_t>(t >> 16);
            p[1] = static_cast<std::uint8_t>(t >> 8);
            p[2] = static_cast<std::uint8_t>(t);
            p[3] = 255;
        }
    }
    return img;
}

}  // namespace sim
