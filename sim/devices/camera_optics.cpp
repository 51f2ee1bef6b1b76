/*
 * Models the lens between the pinhole camera and the frame. With vignetting on, the constructor
 * precomputes a per-pixel gain table. With distortion on, it precomputes a floor point per pixel
 * by undoing the distortion with undistorted_radius and meeting the resulting pinhole ray with the
 * floor. Each such pixel takes the mip level of the CameraModel row nearest its undistorted
 * height. render uses CameraModel::render while pixels_ is empty and render_rays otherwise;
 * vignette scales a finished frame. Both tables stay fixed after construction.
 */
#include "sim/devices/camera_optics.hpp"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

}  // namespace

double undistorted_radius(double rd, double k1) {
    // With zero k1 there is no distortion, and radius 0 is its own root.
    if (k1 == 0 || rd == 0) {
        return rd;
    }
    if (k1 < 0) {
        // r (1 + k1 r^2) rises up to r = 1 / sqrt(-3 k1), where it is 2/3 of that.
        const double r_top = 1.0 / std::sqrt(-3.0 * k1);
        // Above the peak value no rising root exists. Example with k1 = -0.1: r_top ≈ 1.826 and
        // the peak ≈ 1.217, so any rd > 1.217 returns -1.
        if (rd > r_top * (1.0 + k1 * r_top * r_top)) {
            return -1.0;
        }
    }
    // Newton's method from r = rd converges monotonically: from above for k1 > 0 (the map is
    // convex), from below for k1 < 0 (concave), so it stops when a step no longer shrinks.
    double r = rd;
    for (int i = 0; i < 100; ++i) {
        const double g = r * (1.0 + k1 * r * r) - rd;
        // Newton step, with the derivative of r (1 + k1 r^2) being 1 + 3 k1 r^2.
        const double next = r - g / (1.0 + 3.0 * k1 * r * r);
        if (next == r) {
            break;
        }
        r = next;
    }
    return r;
}

CameraOptics::CameraOptics(const WorldDesc& w, const CameraModel& camera)
    : width_(camera.width()), height_(camera.height()) {
    // Example: width 640 and a 90° field of view give 320 / tan 45° = 320 px.
    const double focal_px = 0.5 * width_ / std::tan(0.5 * w.camera_fov_rad);
    if (w.camera_vignetting > 0) {
        const double cx = 0.5 * width_, cy = 0.5 * height_;
        const double corner2 = cx * cx + cy * cy;
        gain_.resize(static_cast<std::size_t>(width_) * height_);
        for (int py = 0; py < height_; ++py) {
            for (int px = 0; px < width_; ++px) {
                const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
                // Example with v = 0.4: a pixel centre near a corner has rho close to 1, so g ≈
                // 0.6, stored as about 39322; the centre stays near 65536.
                const double g = 1.0 - w.camera_vignetting * (dx * dx + dy * dy) / corner2;
                gain_[static_cast<std::size_t>(py) * width_ + px] =
                    static_cast<std::uint32_t>(std::lround(g * 65536.0));
            }
        }
    }
    // Without distortion pixels_ stays empty, which render and distorted() read as using the
    // pinhole rows.
    if (w.camera_distortion_k1 == 0) {
        return;
    }
    const double sp = std::sin(w.camera_pitch_rad);
    const double cp = std::cos(w.camera_pitch_rad);
    pixels_.resize(static_cast<std::size_t>(width_) * height_);
    for (int py = 0; py < height_; ++py) {
        for (int px = 0; px < width_; ++px) {
            PixelRay& p = pixels_[static_cast<std::size_t>(py) * width_ + px];
            const double xd = (px + 0.5 - 0.5 * width_) / focal_px;
            const double yd = (py + 0.5 - 0.5 * height_) / focal_px;
            const double rd = std::hypot(xd, yd);
            const double ru = undistorted_radius(rd, w.camera_distortion_k1);
            // A pixel skipped here is never marked as hitting the floor.
            if (ru < 0) {
                continue;
            }
            // s rescales the offset to the pinhole radius and keeps its direction. At the image
            // centre rd = 0, so s = 1.
            const double s = rd > 0 ? ru / rd : 1.0;
            const double xc = xd * s, yc = yd * s;
            // The pinhole ray of (xc, yc), as CameraModel builds its rows.
            const double d_ahead = cp - yc * sp;
            const double d_up = -sp - yc * cp;
            // The ray must descend. The negated test also rejects NaN.
            if (!(d_up < -1e-9)) {
                continue;
            }
            const double t = w.camera_mount_height_m / -d_up;
            // Rejects floor points 10 km or more along the ray, as well as infinities and NaN.
            if (!(t * std::hypot(d_ahead, 1.0) < 1e4)) {
                continue;
            }
            p.hits_floor = true;
            p.forward_m = w.camera_forward_offset_m + t * d_ahead;
            // Image x grows to the right, so leftward distance is its negation.
            p.left_m = -t * xc;
            // Inverts yc back to a pinhole row index. Clamping keeps a distorted ray that maps
            // outside the image on the edge row.
            const double row = std::clamp(std::round(yc * focal_px + 0.5 * height_ - 0.5), 0.0,
                                          static_cast<double>(height_ - 1));
            const CameraRow& r = camera.rows()[static_cast<std::size_t>(row)];
            p.level = r.hits_floor ? r.level : 0;
        }
    }
}

bool CameraOptics::floor_point(int px, int py, double& forward_m, double& left_m) const {
    const PixelRay& p = pixels_[static_cast<std::size_t>(py) * width_ + px];
    forward_m = p.forward_m;
    left_m = p.left_m;
    return p.hits_floor;
}

int CameraOptics::render(const CameraModel& camera, const FloorTexture& floor, const Pose2& pose,
                         std::uint32_t* frame, bool use_vector) const {
    if (pixels_.empty()) {
        return camera.render(floor, pose, frame, use_vector);
    }
    return render_rays(floor, pixels_, pose, frame, use_vector);
}

std::uint32_t CameraOptics::gain(int px, int py) const {
    return gain_.empty() ? 65536 : gain_[static_cast<std::size_t>(py) * width_ + px];
}

void CameraOptics::vignette(std::uint32_t* frame) const {
    // The loop runs over gain_, so an empty table leaves the frame unchanged.
    for (std::size_t i = 0; i < gain_.size(); ++i) {
        const std::uint32_t t = frame[i];
        const std::uint32_t g = gain_[i];
        // Example: c = 200 with G = 39322 gives (7864400 + 32768) >> 16 = 120.
        frame[i] = (t & kOpaque) | (((t & 0xFF) * g + 32768) >> 16) |
                   ((((t >> 8) & 0xFF) * g + 32768) >> 16) << 8 |
                   ((((t >> 16) & 0xFF) * g + 32768) >> 16) << 16;
    }
}

}  // namespace sim
