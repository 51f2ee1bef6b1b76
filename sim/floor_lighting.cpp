/*
 * Computes the floor light's gain at a point, a clamped linear gradient times a soft-edged spot,
 * and multiplies it into the colour channels of texture level 0.
 */
#include "sim/floor_lighting.hpp"

#include <algorithm>
#include <cmath>

namespace sim {

double lighting_gain(const WorldDesc& w, double x, double z) {
    const FloorLighting& l = w.floor_lighting;
    // Held at 0 so that a steep gradient darkens the far floor to black instead of going negative.
    const double linear = std::max(0.0, 1.0 + l.gradient_x_per_m * (x - w.floor_center_x_m) +
                                            l.gradient_z_per_m * (z - w.floor_center_z_m));
    const double dx = x - l.spot_x_m, dz = z - l.spot_z_m;
    const double reach = l.spot_radius_m + l.spot_softness_m;
    if (dx * dx + dz * dz >= reach * reach) {
        return linear;  // beyond the spot (checked without the root: most of the floor)
    }
    const double d = std::hypot(dx, dz);
    double spot = 1.0;
    if (d <= l.spot_radius_m) {
        spot = l.spot_gain;
    } else if (d < l.spot_radius_m + l.spot_softness_m) {
        // u runs from 0 to 1 across the soft edge, eased by smoothstep; with spot_gain 0.4 and u =
        // 0.5, spot = 0.4 + 0.6 * 0.5 = 0.7.
        const double u = (d - l.spot_radius_m) / l.spot_softness_m;
        spot = l.spot_gain + (1.0 - l.spot_gain) * u * u * (3.0 - 2.0 * u);
    }
    return linear * spot;
}

void light_floor(const WorldDesc& w, double x_max, double z_min, MipLevel& l0) {
    for (int j = 0; j < l0.height; ++j) {
        const double x = x_max - (j + 0.5) * l0.texel_x_m;
        for (int i = 0; i < l0.width; ++i) {
            const double z = z_min + (i + 0.5) * l0.texel_z_m;
            const double g = lighting_gain(w, x, z);
            // The +1 offsets skip the texture's one-texel border.
            std::uint32_t& t = l0.texels[static_cast<std::size_t>(j + 1) * l0.stride + i + 1];
            std::uint32_t out = t & 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                // Rounded half up (the product is never negative).
                const double v = std::min(255.0, ((t >> (8 * c)) & 0xFF) * g) + 0.5;
                out |= static_cast<std::uint32_t>(v) << (8 * c);
            }
            t = out;
        }
    }
}

}  // namespace sim
