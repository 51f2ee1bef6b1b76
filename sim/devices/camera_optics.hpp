// The camera's lens: radial distortion and vignetting (camera.distortion, camera.vignetting).
//
// Normalised image coordinates of pixel (px, py): x = (px + 0.5 - W/2) / f, y = (py + 0.5 -
// H/2) / f, with f = (W/2) / tan(fov/2) the focal length in pixels. A floor point that the
// pinhole camera shows at radius r shows through the lens at r' = r (1 + k1 r^2): k1 < 0 is
// barrel distortion, k1 > 0 pincushion. So each pixel, at r', looks along the pinhole ray of
// radius r, the root of r (1 + k1 r^2) = r' (unique where the map rises; where barrel distortion
// folds back, beyond r = 1 / sqrt(-3 k1), the pixel sees nothing: the miss colour). With
// distortion on, each pixel keeps its own floor point (rows are no longer straight on the
// floor) and is sampled with the mip level of the pinhole row nearest its ray.
//
// Vignetting multiplies each channel by 1 - v rho^2, rounded: rho is the pixel centre's distance
// from the image centre over the centre-to-corner distance, so the brightness falls to 1 - v of
// the centre's at the image's corners.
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
    int render(const CameraModel& camera, const FloorTexture& floor, const Pose2& pose,
               std::uint32_t* frame) const;

    // Vignetting's factor at pixel (px, py) (1 without vignetting).
    double gain(int px, int py) const;

    // Applies vignetting to a frame of BGRA words (alpha kept). Nothing without vignetting.
    void vignette(std::uint32_t* frame) const;

  private:
    struct PixelRay {
        bool hits_floor = false;
        double forward_m = 0, left_m = 0;
        int level = 0;
    };
    int width_ = 0, height_ = 0;
    std::vector<PixelRay> pixels_;  // with distortion only
    std::vector<double> gain_;      // with vignetting only
};

}  // namespace sim
