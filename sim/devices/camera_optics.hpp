// The camera's lens: radial distortion and vignetting (camera.distortion, camera.vignetting).
//
// Normalised image coordinates of pixel (px, py): x = (px + 0.5 - W/2) / f, y = (py + 0.5 -
// H/2) / f, with f = (W/2) / tan(fov/2) the focal length in pixels. A floor point that the
// pinhole camera shows at radius r shows through the lens at r' = r (1 + k1 r^2): k1 < 0 is
// barrel distortion, k1 > 0 pincushion. So each pixel, at r', looks along the pinhole ray of
// radius r, the root of r (1 + k1 r^2) = r' (unique where the map rises; where barrel distortion
// folds back, beyond r = 1 / sqrt(-3 k1), the pixel sees nothing: the miss colour). With
// distortion on, each pixel keeps its own floor point (rows are no longer straight on the
// floor) and is sampled with the mip level of the pinhole row nearest its ray (render_rays).
//
// Vignetting multiplies each channel by the pixel's gain 1 - v rho^2, rho the pixel centre's
// distance from the image centre over the centre-to-corner distance, so the brightness falls to
// 1 - v of the centre's at the image's corners. The gain is kept in 1/65536ths,
// G = round(65536 (1 - v rho^2)), and a channel c becomes (c G + 32768) >> 16: c times the
// gain, rounded half up, in integers.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/devices/camera.hpp"
#include "sim/floor_texture.hpp"
#include "sim/world_desc.hpp"

namespace sim {

// The pinhole radius r whose distorted radius r (1 + k1 r^2) is `distorted_r` (>= 0), or a
// negative number when there is none (barrel distortion folding back).
double undistorted_radius(double distorted_r, double k1);

class CameraOptics {
  public:
    CameraOptics(const WorldDesc& world, const CameraModel& camera);

    bool distorted() const { return !pixels_.empty(); }
    bool vignetted() const { return !gain_.empty(); }

    // Floor point of pixel (px, py) in the robot frame [m] (ahead, left) through the lens;
    // false where the pixel sees no floor.
    bool floor_point(int px, int py, double& forward_m, double& left_m) const;

    // Renders the frame seen from `pose` through the lens (the pinhole camera's own render when
    // there is no distortion). Returns the pixels at least half covered by a line.
    // `use_vector` false keeps to the portable path (the same bytes).
    int render(const CameraModel& camera, const FloorTexture& floor, const Pose2& pose,
               std::uint32_t* frame, bool use_vector = true) const;

    // Vignetting's gain G at pixel (px, py) in 1/65536ths (65536 without vignetting).
    std::uint32_t gain(int px, int py) const;

    // Applies vignetting to a frame of BGRA words (alpha kept). Nothing without vignetting.
    void vignette(std::uint32_t* frame) const;

  private:
    int width_ = 0, height_ = 0;
    std::vector<PixelRay> pixels_;     // with distortion only
    std::vector<std::uint32_t> gain_;  // with vignetting only, in 1/65536ths
};

}  // namespace sim
