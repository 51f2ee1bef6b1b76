// The world file's sections, each read into its part of the description. Limits keep every
// accepted world within bounded memory and time.
#include "sim/world_sections.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "sim/recorders/output_paths.hpp"

namespace sim {
namespace {

// Bounds each side of the camera image and of the display.
constexpr long long kMaxCameraSide = 8192;
// Side limits alone allow 8192 × 8192 = 67108864 pixels, so the camera and display products are
// also checked against this limit of 16777216.
constexpr long long kMaxCameraPixels = 4096LL * 4096LL;
// Shared by the floor texture's texel count and the top-view picture's pixel count.
constexpr double kMaxTexels = 16.0 * 1024 * 1024;
// Counted over every line of the world together, not per line.
constexpr std::size_t kMaxSegments = 100000;  // in all lines of a world together
// Walls and light sources are each held to this count separately.
constexpr std::size_t kMaxListed = 10000;     // walls, and light sources

}  // namespace

// A missing or null section leaves w.lines empty. A line's width and colour are defaults that each
// of its segments may override: a line of width 0.03 with a segment that gives none yields a
// segment 0.03 m wide.
void read_lines(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node lines = root["lines"];
    if (!lines || lines.IsNull()) {
        return;
    }
    if (!lines.IsSequence()) {
        rd.fail(lines, "lines", "expected a sequence of lines, got " + describe(lines));
    }
    // Runs across all lines and is raised before each segment is read, so the 100001st segment
    // anywhere fails at its own position in the file.
    std::size_t segment_count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const YAML::Node ln = lines[i];
        const std::string f = "lines[" + std::to_string(i) + "]";
        rd.check_map(ln, f, {"start", "width", "color", "segments"});
        LineDesc line;
        line.start = rd.pose(ln, "start", f + ".start", Pose2{});
        const double width =
            rd.ranged(ln, "width", f + ".width", 0.02, 1e-6, 10.0, "a width from 0.000001 to 10 m");
        const Rgb color = rd.color(ln, "color", f + ".color", Rgb{230, 40, 40});
        const YAML::Node segs = ln["segments"];
        // When the key is absent, segs is an invalid node, so the error points at the line's own
        // map instead.
        if (!segs || !segs.IsSequence() || segs.size() == 0) {
            rd.fail(segs ? segs : ln, f + ".segments",
                    "expected a sequence of segments (straight: length or arc: angle with "
                    "radius), got " +
                        describe(segs));
        }
        for (std::size_t k = 0; k < segs.size(); ++k) {
            const YAML::Node s = segs[k];
            const std::string g = f + ".segments[" + std::to_string(k) + "]";
            // Aliases can make a short file name a huge number of segments.
            if (++segment_count > kMaxSegments) {
                rd.fail(s, g, "expected at most 100000 segments in all lines together");
            }
            rd.check_map(s, g, {"straight", "arc", "radius", "width", "color"});
            SegmentDesc seg;
            seg.width_m = rd.ranged(s, "width", g + ".width", width, 1e-6, 10.0,
                                    "a width from 0.000001 to 10 m");
            seg.color = rd.color(s, "color", g + ".color", color);
            // Both flags are true or both false when the segment has both keys or neither, and the
            // next check rejects either case.
            const bool straight = s && s.IsMap() && s["straight"];
            const bool arc = s && s.IsMap() && s["arc"];
            if (straight == arc) {
                rd.fail(s, g,
                        "expected exactly one of straight (length in m) or arc (angle in "
                        "degrees, with radius)");
            }
            if (straight) {
                seg.kind = SegmentDesc::Kind::straight;
                seg.length_m = rd.positive(s, "straight", g + ".straight", 0.0);
                if (s["radius"]) {
                    rd.fail(s["radius"], g + ".radius", "a straight has no radius");
                }
            } else {
                seg.kind = SegmentDesc::Kind::arc;
                // The default 0 only serves to leave a missing value detectable; zero is refused
                // just below.
                const double deg = rd.ranged(s, "arc", g + ".arc", 0.0, -3600.0, 3600.0,
                                             "an angle from -3600 to 3600 degrees, not 0");
                // The range check accepts 0, so a zero-degree arc needs this separate test.
                if (deg == 0.0) {
                    rd.fail(s["arc"], g + ".arc", "expected an angle other than 0 degrees");
                }
                // The file gives degrees and the description holds radians: 90 becomes π/2, and
                // -450 becomes a right turn of 2.5π.
                seg.angle_rad = deg * kDegToRad;
                // The radius is required, so its absence is reported against the segment before
                // the value is read.
                if (!s["radius"]) {
                    rd.fail(s, g + ".radius", "an arc needs a radius in m");
                }
                seg.radius_m = rd.positive(s, "radius", g + ".radius", 0.0);
            }
            line.segments.push_back(seg);
        }
        w.lines.push_back(std::move(line));
    }
}

// check_map runs before the null test, so unknown keys are reported even when the rest of the
// section is skipped.
void read_floor(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node fl = root["floor"];
    rd.check_map(fl, "floor", {"size", "center", "color", "image", "texel"});
    if (!fl || fl.IsNull()) {
        return;
    }
    const auto size = rd.pair(fl, "size", "floor.size", {w.floor_size_x_m, w.floor_size_z_m}, true);
    const auto center =
        rd.pair(fl, "center", "floor.center", {w.floor_center_x_m, w.floor_center_z_m}, false);
    w.floor_size_x_m = size[0];
    w.floor_size_z_m = size[1];
    w.floor_center_x_m = center[0];
    w.floor_center_z_m = center[1];
    w.floor_color = rd.color(fl, "color", "floor.color", w.floor_color);
    // Not below 0.1 mm: texel indices of anything within the coordinate bounds fit an int.
    w.floor_texel_m = rd.ranged(fl, "texel", "floor.texel", w.floor_texel_m, 0.0001, 10.0,
                                "a texel size from 0.0001 to 10 m");
    // Rows follow the x size and columns the z size: the 2 m by 2 m default at 0.002 m gives 1000
    // × 1000 = 1000000 texels, well within both limits.
    const double rows = std::ceil(w.floor_size_x_m / w.floor_texel_m);
    const double cols = std::ceil(w.floor_size_z_m / w.floor_texel_m);
    const double texels = rows * cols;
    // Written as a negated <= so that a NaN count, for which every comparison is false, is refused
    // as well.
    if (!(texels <= kMaxTexels && rows <= 16384 && cols <= 16384)) {
        rd.fail(
            fl["texel"] ? fl["texel"] : fl, "floor.texel",
            "expected a texel size that keeps the floor within 16384 texels a side and 16777216 "
            "in all, got " +
                std::to_string(texels) + " texels");
    }
    // A relative path is joined to the world file's folder and an absolute one is kept: base_dir
    // "worlds" with image "tiles.png" reads "worlds/tiles.png", while w.floor_image keeps the text
    // as written.
    w.floor_image = rd.text(fl, "image", "floor.image", "");
    if (!w.floor_image.empty()) {
        std::string path = w.floor_image;
        if (path[0] != '/' && !w.base_dir.empty()) {
            path = w.base_dir + "/" + path;
        }
        std::string error;
        // The pixels are decoded now, at load, into w.floor_image_pixels, so a run never reads the
        // image file itself.
        if (!read_png(path, w.floor_image_pixels, error)) {
            rd.fail(fl["image"], "floor.image",
                    "expected a readable PNG file, could not read " + printable(path, 200) + " (" +
                        error + ")");
        }
    }
}

// Each field passes its current value as the default, so an absent key keeps the description's
// default.
void read_robot(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node rb = root["robot"];
    rd.check_map(rb, "robot",
                 {"start", "wheel_radius", "axle_length", "max_wheel_speed", "body_radius"});
    if (rb && !rb.IsNull()) {
        w.robot_start = rd.pose(rb, "start", "robot.start", w.robot_start);
        w.wheel_radius_m = rd.positive(rb, "wheel_radius", "robot.wheel_radius", w.wheel_radius_m);
        w.axle_length_m = rd.positive(rb, "axle_length", "robot.axle_length", w.axle_length_m);
        w.max_wheel_speed_rad_s =
            rd.positive(rb, "max_wheel_speed", "robot.max_wheel_speed", w.max_wheel_speed_rad_s);
        // Unlike the other sizes, a body radius of 0 is accepted.
        w.body_radius_m = rd.ranged(rb, "body_radius", "robot.body_radius", w.body_radius_m, 0.0,
                                    100.0, "a radius from 0 to 100 m");
    }
}

// Angles are written in degrees in the file and stored in radians.
void read_camera(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node cam = root["camera"];
    rd.check_map(cam, "camera",
                 {"width", "height", "fov", "mount_height", "forward_offset", "pitch"});
    if (cam && !cam.IsNull()) {
        w.camera_width_px = static_cast<int>(
            rd.integer(cam, "width", "camera.width", w.camera_width_px, 1, kMaxCameraSide));
        w.camera_height_px = static_cast<int>(
            rd.integer(cam, "height", "camera.height", w.camera_height_px, 1, kMaxCameraSide));
        // The product is taken in long long. Two sides of up to 8192 each fit an int here, but the
        // check keeps the pixel count within the shared limit.
        if (static_cast<long long>(w.camera_width_px) * w.camera_height_px > kMaxCameraPixels) {
            rd.fail(
                cam, "camera",
                "expected at most 16777216 pixels (width x height), got " +
                    std::to_string(static_cast<long long>(w.camera_width_px) * w.camera_height_px));
        }
        // The stored default is turned back into degrees so that the range applies to degrees, and
        // the result is converted to radians.
        w.camera_fov_rad = rd.ranged(cam, "fov", "camera.fov", w.camera_fov_rad / kDegToRad, 0.01,
                                     179.0, "a horizontal field of view from 0.01 to 179 degrees") *
                           kDegToRad;
        w.camera_mount_height_m =
            rd.positive(cam, "mount_height", "camera.mount_height", w.camera_mount_height_m);
        w.camera_forward_offset_m =
            rd.finite(cam, "forward_offset", "camera.forward_offset", w.camera_forward_offset_m);
        // Positive values look below the horizontal; the range allows any pitch from straight up
        // to straight down.
        w.camera_pitch_rad = rd.ranged(cam, "pitch", "camera.pitch", w.camera_pitch_rad / kDegToRad,
                                       -90.0, 90.0, "a downward pitch from -90 to 90 degrees") *
                             kDegToRad;
    }
}

// parse_world calls this after read_camera, so the camera size that a zero side stands for has
// already been read.
void read_display(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node disp = root["display"];
    rd.check_map(disp, "display", {"width", "height"});
    if (disp && !disp.IsNull()) {
        // The default here is 0, not the stored value, and 0 means the camera's size;
        // World::display_width resolves it the same way later.
        w.display_width_px =
            static_cast<int>(rd.integer(disp, "width", "display.width", 0, 0, kMaxCameraSide));
        w.display_height_px =
            static_cast<int>(rd.integer(disp, "height", "display.height", 0, 0, kMaxCameraSide));
        // 0 stands for the camera's size.
        const long long pixels =
            static_cast<long long>(w.display_width_px > 0 ? w.display_width_px
                                                          : w.camera_width_px) *
            (w.display_height_px > 0 ? w.display_height_px : w.camera_height_px);
        // The check applies to the size actually shown: a display width of 0 with a camera width
        // of 52 counts as 52.
        if (pixels > kMaxCameraPixels) {
            rd.fail(
                disp, "display",
                "expected at most 16777216 pixels (width x height), got " + std::to_string(pixels));
        }
    }
}

void read_tof(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node tof = root["tof"];
    rd.check_map(tof, "tof", {"range"});
    if (tof && !tof.IsNull()) {
        // Must be strictly positive; an absent key keeps the default of 2 m.
        w.tof_range_m = rd.positive(tof, "range", "tof.range", w.tof_range_m);
    }
}

void read_walls(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node walls = root["walls"];
    if (walls && !walls.IsNull()) {
        if (!walls.IsSequence()) {
            rd.fail(walls, "walls",
                    "expected a sequence of {from: [x, z], to: [x, z]}, got " + describe(walls));
        }
        // The count is checked before any wall is read, so an oversized list fails without being
        // walked.
        if (walls.size() > kMaxListed) {
            rd.fail(walls, "walls",
                    "expected at most 10000 walls, got " + std::to_string(walls.size()));
        }
        for (std::size_t i = 0; i < walls.size(); ++i) {
            const std::string f = "walls[" + std::to_string(i) + "]";
            rd.check_map(walls[i], f, {"from", "to"});
            // Both ends are required, because the {0, 0} default of the pair reads below would
            // otherwise stand in for a missing end without any error.
            if (!walls[i]["from"] || !walls[i]["to"]) {
                rd.fail(walls[i], f, "expected both from: [x, z] and to: [x, z]");
            }
            const auto a = rd.pair(walls[i], "from", f + ".from", {0, 0}, false);
            const auto b = rd.pair(walls[i], "to", f + ".to", {0, 0}, false);
            w.walls.push_back(WallDesc{a[0], a[1], b[0], b[1]});
        }
    }
}

void read_lights(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node lights = root["lights"];
    rd.check_map(lights, "lights", {"ambient", "sources"});
    if (lights && !lights.IsNull()) {
        // The ambient level and the intensities share the same range, from 0 up to 1e12.
        w.ambient_light = rd.ranged(lights, "ambient", "lights.ambient", 0.0, 0.0, 1e12,
                                    "a light level of 0 or more");
        const YAML::Node src = lights["sources"];
        if (src && !src.IsNull()) {
            if (!src.IsSequence()) {
                rd.fail(src, "lights.sources",
                        "expected a sequence of {x, z, height, intensity}, got " + describe(src));
            }
            if (src.size() > kMaxListed) {
                rd.fail(src, "lights.sources",
                        "expected at most 10000 light sources, got " + std::to_string(src.size()));
            }
            for (std::size_t i = 0; i < src.size(); ++i) {
                const std::string f = "lights.sources[" + std::to_string(i) + "]";
                rd.check_map(src[i], f, {"x", "z", "height", "intensity"});
                LightDesc l;
                l.x_m = rd.finite(src[i], "x", f + ".x", 0.0);
                l.z_m = rd.finite(src[i], "z", f + ".z", 0.0);
                // A source may sit at any finite height; only x, z and height fall back to 0, 0
                // and 1 m when absent.
                l.height_m = rd.finite(src[i], "height", f + ".height", 1.0);
                l.intensity = rd.ranged(src[i], "intensity", f + ".intensity", 0.0, 0.0, 1e12,
                                        "an intensity of 0 or more");
                w.lights.push_back(l);
            }
        }
    }
}

void read_noise(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node noise = root["noise"];
    rd.check_map(noise, "noise", {"seed", "camera", "wheel_speed"});
    if (noise && !noise.IsNull()) {
        // The range stops at the largest signed 64-bit value, so the cast to unsigned never
        // changes the number.
        w.noise_seed = static_cast<std::uint64_t>(
            rd.integer(noise, "seed", "noise.seed", 1, 0, 9223372036854775807LL));
        w.camera_noise = rd.ranged(noise, "camera", "noise.camera", 0.0, 0.0, 255.0,
                                   "a standard deviation from 0 to 255");
        w.wheel_speed_noise = rd.ranged(noise, "wheel_speed", "noise.wheel_speed", 0.0, 0.0, 1.0,
                                        "a relative standard deviation from 0 to 1");
    }
}

// Each output path is checked against the run folder's own files and the outputs read before
// it; whether it can be written is the run's check (sim/recorders/output_paths.hpp).
void read_outputs(const FieldReader& rd, const YAML::Node& root, WorldDesc& w) {
    // The accepted keys are every output field's key plus top_view_texel, which is a size and not
    // a path.
    const YAML::Node out = root["output"];
    std::vector<const char*> known;
    for (const OutputField& f : kOutputFields) {
        known.push_back(f.key);
    }
    known.push_back("top_view_texel");
    rd.check_map(out, "output", known);
    if (!out || out.IsNull()) {
        return;
    }
    // The two lists grow together, so p.other indexes the field whose path clashes with this one.
    std::vector<std::string> taken_fields;  // the output fields read so far, for clashes
    std::vector<std::string> taken_paths;
    for (const OutputField& f : kOutputFields) {
        const std::string field = std::string("output.") + f.key;
        const std::string path = rd.text(out, f.key, field, "");
        if (path.empty()) {
            continue;
        }
        // Each path is compared only with the outputs accepted before it, so a clash is reported
        // at the later of the two fields.
        const OutputPathProblem p = output_path_problem(path, taken_paths);
        switch (p.kind) {
            case OutputPathProblem::none:
                break;
            case OutputPathProblem::outside:
                rd.fail(out[f.key], field,
                        "expected a file name relative to the run folder, without \"..\", got " +
                            describe(out[f.key]));
            case OutputPathProblem::run_file:
                rd.fail(out[f.key], field,
                        "expected a file other than the run folder's own Robot.m, world.yaml, "
                        "console.txt and summary.txt, got " +
                            describe(out[f.key]));
            case OutputPathProblem::clash:
                rd.fail(out[f.key], field,
                        "expected a file other than " + taken_fields[p.other] + "'s, got " +
                            describe(out[f.key]));
        }
        // f.path is a pointer to a member of WorldDesc, selecting which string field of w receives
        // this path.
        w.*f.path = path;
        taken_fields.push_back(field);
        taken_paths.push_back(path);
    }
    w.top_view_texel_m =
        rd.positive(out, "top_view_texel", "output.top_view_texel", w.top_view_texel_m);
    // Uses the floor size, so read_floor must already have run, as it does in parse_world: a 2 m
    // floor at 0.004 m per pixel gives 500 × 500 = 250000 pixels.
    const double px = std::ceil(w.floor_size_x_m / w.top_view_texel_m) *
                      std::ceil(w.floor_size_z_m / w.top_view_texel_m);
    // As with the floor, the negated comparison also refuses a NaN product.
    if (!(px <= kMaxTexels)) {
        rd.fail(out, "output.top_view_texel",
                "expected a pixel size that keeps the picture within 16777216 pixels");
    }
}

}  // namespace sim
