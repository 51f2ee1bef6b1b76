// What the fuzz targets build: worlds the loader accepts, held to sizes that take milliseconds
// (a floor of up to 262,144 texels, a camera and display of up to 16,384 pixels), so the
// fuzzer spends its minute on many inputs rather than on a few legitimately large ones.
#pragma once

#include <cmath>

#include "sim/world_file.hpp"

inline bool small_enough_to_build(const sim::WorldDesc& w) {
    const double texels = std::ceil(w.floor_size_x_m / w.floor_texel_m) *
                          std::ceil(w.floor_size_z_m / w.floor_texel_m);
    const long long camera = static_cast<long long>(w.camera_width_px) * w.camera_height_px;
    const long long display =
        static_cast<long long>(w.display_width_px > 0 ? w.display_width_px : w.camera_width_px) *
        (w.display_height_px > 0 ? w.display_height_px : w.camera_height_px);
    const double top_view = std::ceil(w.floor_size_x_m / w.top_view_texel_m) *
                            std::ceil(w.floor_size_z_m / w.top_view_texel_m);
    return texels <= 262144 && camera <= 16384 && display <= 16384 &&
           (w.top_view_png.empty() || top_view <= 262144);
}
