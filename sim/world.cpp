/*
 * Builds the track, floor and camera from the moved-in description, each reading desc_ or an
 * earlier member, so declaration order matters; the display size falls back to the camera's.
 */
#include "sim/world.hpp"

#include <cmath>

namespace sim {
World::World(WorldDesc desc)
    : desc_(std::move(desc)),
      track_(desc_.lines),
      floor_(desc_, track_),
      camera_(desc_, floor_),
      duration_ms_(std::llround(desc_.duration_s * 1000.0)) {}

int World::display_width() const {
    return desc_.display_width_px > 0 ? desc_.display_width_px : desc_.camera_width_px;
}
int World::display_height() const {
    return desc_.display_height_px > 0 ? desc_.display_height_px : desc_.camera_height_px;
}

}  // namespace sim
