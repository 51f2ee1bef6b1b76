// One loaded world, constant: everything derived from the world's description at load: the
// lines' geometry, the floor texture and the camera's precomputed rows. A run in it is a
// Simulation (sim/simulation.hpp).
#pragma once

#include <cstdint>

#include "sim/devices/camera.hpp"
#include "sim/floor_texture.hpp"
#include "sim/track.hpp"
#include "sim/world_desc.hpp"

namespace sim {

class World {
  public:
    // Builds the world; throws WorldFileError when it cannot be (e.g. no memory for it).
    explicit World(WorldDesc desc);

    const WorldDesc& desc() const { return desc_; }
    const Track& track() const { return track_; }
    const FloorTexture& floor() const { return floor_; }
    const CameraModel& camera() const { return camera_; }
    std::int64_t duration_ms() const { return duration_ms_; }
    int display_width() const;
    int display_height() const;

  private:
    WorldDesc desc_;
    Track track_;
    FloorTexture floor_;
    CameraModel camera_;
    std::int64_t duration_ms_;
};

}  // namespace sim
