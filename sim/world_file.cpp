// The loader walks the YAML tree with a small reader that knows the dotted name of every field
// and the line it came from, so that each failure becomes one line: "file:line: field: what was
// expected, got what". Maps are checked against their list of known fields before any value is
// read, so a misspelt field is reported rather than silently defaulted.
#include "sim/world_file.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "sim/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <vector>

namespace sim {
namespace {

constexpr long long kMaxCameraSide = 8192;
constexpr long long kMaxCameraPixels = 4096LL * 4096LL;
constexpr double kMaxTexels = 16.0 * 1024 * 1024;
constexpr double kLargest = 1e4;              // [m], also [deg] and [rad/s]: the largest magnitude
constexpr std::size_t kMaxSegments = 100000;  // in all lines of a world together
constexpr std::size_t kMaxListed = 10000;     // walls, and light sources
// The YAML tree costs some 500 bytes a value: 600,000 values (a plainly written world of
// 100,000 arcs has about 500,000) keep a world's tree within about 300 MB.
constexpr std::size_t kMaxYamlNodes = 600000;
// Worlds nest five deep; the limit is far below where the parser's recursion would fail.
constexpr int kMaxYamlDepth = 64;

std::string join(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* n : names) {
        if (!out.empty()) {
            out += ", ";
        }
        out += n;
    }
    return out;
}

// Values and keys from the file are quoted in messages up to this many characters.
constexpr std::size_t kQuotedChars = 80;
constexpr std::size_t kMaxNameBytes = 200;  // the world's `name`

std::string describe(const YAML::Node& n) {
    if (!n || n.IsNull()) {
        return "nothing";
    }
    if (n.IsSequence()) {
        return "a sequence";
    }
    if (n.IsMap()) {
        return "a mapping";
    }
    return "\"" + printable(n.Scalar(), kQuotedChars) + "\"";
}

// Reads one file's tree; knows the file name for messages.
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const YAML::Node& at, const std::string& field,
                           const std::string& message) const {
        std::string where = file_;
        if (at && at.Mark().line >= 0) {
            where += ":" + std::to_string(at.Mark().line + 1);
        }
        throw WorldFileError(where + ": " + field + ": " + message);
    }

    // A mapping (or nothing) whose keys are all in `known`.
    void check_map(const YAML::Node& n, const std::string& field,
                   std::initializer_list<const char*> known) const {
        if (!n || n.IsNull()) {
            return;
        }
        if (!n.IsMap()) {
            fail(n, field.empty() ? "(whole file)" : field,
                 "expected a mapping with fields " + join(known) + ", got " + describe(n));
        }
        std::vector<std::string> seen;
        for (const auto& kv : n) {
            const std::string key = printable(kv.first.Scalar(), kQuotedChars);
            // The parser keeps both; a lookup would silently take one of them.
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                fail(kv.first, sub(field, key), "given twice");
            }
            seen.push_back(key);
            bool ok = false;
            for (const char* k : known) {
                ok = ok || key == k;
            }
            if (!ok) {
                fail(kv.first, sub(field, key), "unknown field; expected one of " + join(known));
            }
        }
    }

    static std::string sub(const std::string& field, const std::string& key) {
        return field.empty() ? key : field + "." + key;
    }

    double number(const YAML::Node& n, const std::string& field) const {
        if (!n.IsScalar()) {
            fail(n, field, "expected a number, got " + describe(n));
        }
        try {
            return n.as<double>();
        } catch (const YAML::Exception&) {
            fail(n, field, "expected a number, got " + describe(n));
        }
    }

    // A finite number in [lo, hi]; `what` words the range for the message.
    double ranged(const YAML::Node& parent, const char* key, const std::string& field,
                  double fallback, double lo, double hi, const std::string& what) const {
        const YAML::Node n = parent[key];
        if (!n) {
            return fallback;
        }
        const double v = number(n, field);
        if (!std::isfinite(v) || v < lo || v > hi) {
            fail(n, field, "expected " + what + ", got " + describe(n));
        }
        return v;
    }

    double positive(const YAML::Node& parent, const char* key, const std::string& field,
                    double fallback) const {
        const YAML::Node n = parent[key];
        if (!n) {
            return fallback;
        }
        const double v = number(n, field);
        if (!std::isfinite(v) || v <= 0 || v > kLargest) {
            fail(n, field, "expected a number above 0 and at most 10000, got " + describe(n));
        }
        return v;
    }

    // Coordinates, offsets and headings: bounded, so that every derived quantity (texel
    // indices, distances, the summary's figures) stays finite and fits its type.
    double finite(const YAML::Node& parent, const char* key, const std::string& field,
                  double fallback) const {
        return ranged(parent, key, field, fallback, -kLargest, kLargest,
                      "a number from -10000 to 10000");
    }

    long long integer(const YAML::Node& parent, const char* key, const std::string& field,
                      long long fallback, long long lo, long long hi) const {
        const YAML::Node n = parent[key];
        if (!n) {
            return fallback;
        }
        const std::string expect =
            "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
        if (!n.IsScalar()) {
            fail(n, field, expect + ", got " + describe(n));
        }
        long long v = 0;
        try {
            v = n.as<long long>();
        } catch (const YAML::Exception&) {
            fail(n, field, expect + ", got " + describe(n));
        }
        if (v < lo || v > hi) {
            fail(n, field, expect + ", got " + describe(n));
        }
        return v;
    }

    std::string text(const YAML::Node& parent, const char* key, const std::string& field,
                     const std::string& fallback) const {
        const YAML::Node n = parent[key];
        if (!n) {
            return fallback;
        }
        if (!n.IsScalar()) {
            fail(n, field, "expected a text, got " + describe(n));
        }
        return n.Scalar();
    }

    // [r, g, b] with bytes 0-255, or one of a few names.
    Rgb color(const YAML::Node& parent, const char* key, const std::string& field,
              Rgb fallback) const {
        const YAML::Node n = parent[key];
        if (!n) {
            return fallback;
        }
        static const struct {
            const char* name;
            Rgb rgb;
        } kNamed[] = {{"red", {230, 40, 40}},     {"yellow", {230, 230, 30}},
                      {"blue", {40, 40, 220}},    {"green", {30, 170, 60}},
                      {"white", {255, 255, 255}}, {"black", {0, 0, 0}},
                      {"grey", {200, 200, 200}},  {"gray", {200, 200, 200}}};
        const std::string expect =
            "expected [red, green, blue] with values 0 to 255, or one of red, yellow, blue, "
            "green, white, black, grey";
        if (n.IsScalar()) {
            for (const auto& c : kNamed) {
                if (n.Scalar() == c.name) {
                    return c.rgb;
                }
            }
            fail(n, field, expect + ", got " + describe(n));
        }
        if (!n.IsSequence() || n.size() != 3) {
            fail(n, field, expect + ", got " + describe(n));
        }
        std::uint8_t c[3];
        for (int i = 0; i < 3; ++i) {
            long long v = -1;
            try {
                v = n[i].as<long long>();
            } catch (const YAML::Exception&) {
            }
            if (v < 0 || v > 255) {
                fail(n[i], field, expect + ", got " + describe(n[i]));
            }
            c[i] = static_cast<std::uint8_t>(v);
        }
        return Rgb{c[0], c[1], c[2]};
    }

    // [a, b] of finite numbers.
    std::array<double, 2> pair(const YAML::Node& parent, const char* key, const std::string& field,
                               std::array<double, 2> fallback, bool must_be_positive) const {
        const YAML::Node n = parent[key];
        if (!n) {
            return fallback;
        }
        const std::string expect = must_be_positive
                                       ? "expected [a, b] of numbers above 0 and at most 10000"
                                       : "expected [a, b] of numbers from -10000 to 10000";
        if (!n.IsSequence() || n.size() != 2) {
            fail(n, field, expect + ", got " + describe(n));
        }
        std::array<double, 2> v{};
        for (int i = 0; i < 2; ++i) {
            v[i] = number(n[i], field);
            if (!std::isfinite(v[i]) || v[i] < -kLargest || v[i] > kLargest ||
                (must_be_positive && v[i] <= 0)) {
                fail(n[i], field, expect + ", got " + describe(n[i]));
            }
        }
        return v;
    }

    Pose2 pose(const YAML::Node& parent, const char* key, const std::string& field,
               Pose2 fallback) const {
        const YAML::Node n = parent[key];
        check_map(n, field, {"x", "z", "heading"});
        if (!n) {
            return fallback;
        }
        Pose2 p;
        p.x_m = finite(n, "x", sub(field, "x"), fallback.x_m);
        p.z_m = finite(n, "z", sub(field, "z"), fallback.z_m);
        p.heading_rad =
            finite(n, "heading", sub(field, "heading"), fallback.heading_rad / kDegToRad) *
            kDegToRad;
        return p;
    }

  private:
    std::string file_;
};

void read_lines(const Reader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node lines = root["lines"];
    if (!lines || lines.IsNull()) {
        return;
    }
    if (!lines.IsSequence()) {
        rd.fail(lines, "lines", "expected a sequence of lines, got " + describe(lines));
    }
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
                const double deg = rd.ranged(s, "arc", g + ".arc", 0.0, -3600.0, 3600.0,
                                             "an angle from -3600 to 3600 degrees, not 0");
                if (deg == 0.0) {
                    rd.fail(s["arc"], g + ".arc", "expected an angle other than 0 degrees");
                }
                seg.angle_rad = deg * kDegToRad;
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

void read_floor(const Reader& rd, const YAML::Node& root, WorldDesc& w) {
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
    const double rows = std::ceil(w.floor_size_x_m / w.floor_texel_m);
    const double cols = std::ceil(w.floor_size_z_m / w.floor_texel_m);
    const double texels = rows * cols;
    if (!(texels <= kMaxTexels && rows <= 16384 && cols <= 16384)) {
        rd.fail(
            fl["texel"] ? fl["texel"] : fl, "floor.texel",
            "expected a texel size that keeps the floor within 16384 texels a side and 16777216 "
            "in all, got " +
                std::to_string(texels) + " texels");
    }
    w.floor_image = rd.text(fl, "image", "floor.image", "");
    if (!w.floor_image.empty()) {
        std::string path = w.floor_image;
        if (path[0] != '/' && !w.base_dir.empty()) {
            path = w.base_dir + "/" + path;
        }
        std::string error;
        if (!read_png(path, w.floor_image_pixels, error)) {
            rd.fail(fl["image"], "floor.image",
                    "expected a readable PNG file, could not read " + printable(path, 200) + " (" +
                        error + ")");
        }
    }
}

void read_robot_and_devices(const Reader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node rb = root["robot"];
    rd.check_map(rb, "robot",
                 {"start", "wheel_radius", "axle_length", "max_wheel_speed", "body_radius"});
    if (rb && !rb.IsNull()) {
        w.robot_start = rd.pose(rb, "start", "robot.start", w.robot_start);
        w.wheel_radius_m = rd.positive(rb, "wheel_radius", "robot.wheel_radius", w.wheel_radius_m);
        w.axle_length_m = rd.positive(rb, "axle_length", "robot.axle_length", w.axle_length_m);
        w.max_wheel_speed_rad_s =
            rd.positive(rb, "max_wheel_speed", "robot.max_wheel_speed", w.max_wheel_speed_rad_s);
        w.body_radius_m = rd.ranged(rb, "body_radius", "robot.body_radius", w.body_radius_m, 0.0,
                                    100.0, "a radius from 0 to 100 m");
    }

    const YAML::Node cam = root["camera"];
    rd.check_map(cam, "camera",
                 {"width", "height", "fov", "mount_height", "forward_offset", "pitch"});
    if (cam && !cam.IsNull()) {
        w.camera_width_px = static_cast<int>(
            rd.integer(cam, "width", "camera.width", w.camera_width_px, 1, kMaxCameraSide));
        w.camera_height_px = static_cast<int>(
            rd.integer(cam, "height", "camera.height", w.camera_height_px, 1, kMaxCameraSide));
        if (static_cast<long long>(w.camera_width_px) * w.camera_height_px > kMaxCameraPixels) {
            rd.fail(
                cam, "camera",
                "expected at most 16777216 pixels (width x height), got " +
                    std::to_string(static_cast<long long>(w.camera_width_px) * w.camera_height_px));
        }
        w.camera_fov_rad = rd.ranged(cam, "fov", "camera.fov", w.camera_fov_rad / kDegToRad, 0.01,
                                     179.0, "a horizontal field of view from 0.01 to 179 degrees") *
                           kDegToRad;
        w.camera_mount_height_m =
            rd.positive(cam, "mount_height", "camera.mount_height", w.camera_mount_height_m);
        w.camera_forward_offset_m =
            rd.finite(cam, "forward_offset", "camera.forward_offset", w.camera_forward_offset_m);
        w.camera_pitch_rad = rd.ranged(cam, "pitch", "camera.pitch", w.camera_pitch_rad / kDegToRad,
                                       -90.0, 90.0, "a downward pitch from -90 to 90 degrees") *
                             kDegToRad;
    }

    const YAML::Node disp = root["display"];
    rd.check_map(disp, "display", {"width", "height"});
    if (disp && !disp.IsNull()) {
        w.display_width_px =
            static_cast<int>(rd.integer(disp, "width", "display.width", 0, 0, kMaxCameraSide));
        w.display_height_px =
            static_cast<int>(rd.integer(disp, "height", "display.height", 0, 0, kMaxCameraSide));
        // 0 stands for the camera's size.
        const long long pixels =
            static_cast<long long>(w.display_width_px > 0 ? w.display_width_px
                                                          : w.camera_width_px) *
            (w.display_height_px > 0 ? w.display_height_px : w.camera_height_px);
        if (pixels > kMaxCameraPixels) {
            rd.fail(
                disp, "display",
                "expected at most 16777216 pixels (width x height), got " + std::to_string(pixels));
        }
    }

    const YAML::Node tof = root["tof"];
    rd.check_map(tof, "tof", {"range"});
    if (tof && !tof.IsNull()) {
        w.tof_range_m = rd.positive(tof, "range", "tof.range", w.tof_range_m);
    }
}

// Reads output field `key` ("" when absent) and checks it now rather than after the whole run:
// a file in the run folder that is none of the run's own files nor another output's, and that
// can be written. `taken` holds the fields read before and receives this one.
std::string read_output_path(const Reader& rd, const YAML::Node& out, const char* key,
                             const char* what, std::vector<std::string>& taken) {
    const std::string field = std::string("output.") + key;
    const std::string path = rd.text(out, key, field, "");
    if (path.empty()) {
        return path;
    }
    std::vector<std::string> others;
    for (const std::string& f : taken) {
        others.push_back(rd.text(out, f.c_str() + 7, f, ""));
    }
    const OutputPathProblem p = output_path_problem(path, others);
    switch (p.kind) {
        case OutputPathProblem::none:
            break;
        case OutputPathProblem::outside:
            rd.fail(out[key], field,
                    "expected a file name relative to the run folder, without \"..\", got " +
                        describe(out[key]));
        case OutputPathProblem::run_file:
            rd.fail(out[key], field,
                    "expected a file other than the run folder's own Robot.m, world.yaml, "
                    "console.txt and summary.txt, got " +
                        describe(out[key]));
        case OutputPathProblem::clash:
            rd.fail(
                out[key], field,
                "expected a file other than " + taken[p.other] + "'s, got " + describe(out[key]));
        case OutputPathProblem::unwritable:
            rd.fail(out[key], field,
                    std::string("expected ") + what + " that can be written, got " +
                        describe(out[key]) + " (" + printable(p.reason, 200) + ")");
    }
    taken.push_back(field);
    return path;
}

void read_surroundings(const Reader& rd, const YAML::Node& root, WorldDesc& w) {
    const YAML::Node walls = root["walls"];
    if (walls && !walls.IsNull()) {
        if (!walls.IsSequence()) {
            rd.fail(walls, "walls",
                    "expected a sequence of {from: [x, z], to: [x, z]}, got " + describe(walls));
        }
        if (walls.size() > kMaxListed) {
            rd.fail(walls, "walls",
                    "expected at most 10000 walls, got " + std::to_string(walls.size()));
        }
        for (std::size_t i = 0; i < walls.size(); ++i) {
            const std::string f = "walls[" + std::to_string(i) + "]";
            rd.check_map(walls[i], f, {"from", "to"});
            if (!walls[i]["from"] || !walls[i]["to"]) {
                rd.fail(walls[i], f, "expected both from: [x, z] and to: [x, z]");
            }
            const auto a = rd.pair(walls[i], "from", f + ".from", {0, 0}, false);
            const auto b = rd.pair(walls[i], "to", f + ".to", {0, 0}, false);
            w.walls.push_back(WallDesc{a[0], a[1], b[0], b[1]});
        }
    }

    const YAML::Node lights = root["lights"];
    rd.check_map(lights, "lights", {"ambient", "sources"});
    if (lights && !lights.IsNull()) {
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
                l.height_m = rd.finite(src[i], "height", f + ".height", 1.0);
                l.intensity = rd.ranged(src[i], "intensity", f + ".intensity", 0.0, 0.0, 1e12,
                                        "an intensity of 0 or more");
                w.lights.push_back(l);
            }
        }
    }

    const YAML::Node noise = root["noise"];
    rd.check_map(noise, "noise", {"seed", "camera", "wheel_speed"});
    if (noise && !noise.IsNull()) {
        w.noise_seed = static_cast<std::uint64_t>(
            rd.integer(noise, "seed", "noise.seed", 1, 0, 9223372036854775807LL));
        w.camera_noise = rd.ranged(noise, "camera", "noise.camera", 0.0, 0.0, 255.0,
                                   "a standard deviation from 0 to 255");
        w.wheel_speed_noise = rd.ranged(noise, "wheel_speed", "noise.wheel_speed", 0.0, 0.0, 1.0,
                                        "a relative standard deviation from 0 to 1");
    }

    const YAML::Node out = root["output"];
    rd.check_map(out, "output", {"top_view", "top_view_texel", "replay", "summary", "trajectory"});
    if (out && !out.IsNull()) {
        std::vector<std::string> taken;  // the output fields read so far, for clashes
        w.top_view_png = read_output_path(rd, out, "top_view", "a PNG file", taken);
        w.replay_html = read_output_path(rd, out, "replay", "an HTML file", taken);
        w.summary_json = read_output_path(rd, out, "summary", "a JSON file", taken);
        w.trajectory_csv = read_output_path(rd, out, "trajectory", "a CSV file", taken);
        w.top_view_texel_m =
            rd.positive(out, "top_view_texel", "output.top_view_texel", w.top_view_texel_m);
        const double px = std::ceil(w.floor_size_x_m / w.top_view_texel_m) *
                          std::ceil(w.floor_size_z_m / w.top_view_texel_m);
        if (!(px <= kMaxTexels)) {
            rd.fail(out, "output.top_view_texel",
                    "expected a pixel size that keeps the picture within 16777216 pixels");
        }
    }
}

// Walks the YAML events of a text without building its tree: counts nodes (an alias counts
// once, as it costs once in the tree) and nesting, and stops at the first excess.
class YamlCensus : public YAML::EventHandler {
  public:
    explicit YamlCensus(const std::string& source) : source_(source) {}

    void OnDocumentStart(const YAML::Mark& m) override {
        if (++documents_ > 1) {
            throw WorldFileError(where(m) +
                                 ": expected one YAML document (one world) in the file, got a "
                                 "second one after ---");
        }
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& m, YAML::anchor_t) override { node(m); }
    void OnAlias(const YAML::Mark& m, YAML::anchor_t) override { node(m); }
    void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                  const std::string&) override {
        node(m);
    }
    void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        open(m);
    }
    void OnSequenceEnd() override { --depth_; }
    void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        open(m);
    }
    void OnMapEnd() override { --depth_; }

  private:
    void node(const YAML::Mark& m) {
        if (++nodes_ > kMaxYamlNodes) {
            throw WorldFileError(where(m) + ": expected at most " + std::to_string(kMaxYamlNodes) +
                                 " YAML values (numbers, texts, sequences, mappings) in the "
                                 "file, got more");
        }
    }
    void open(const YAML::Mark& m) {
        node(m);
        if (++depth_ > kMaxYamlDepth) {
            throw WorldFileError(where(m) + ": expected sequences and mappings nested at most " +
                                 std::to_string(kMaxYamlDepth) + " deep, got deeper");
        }
    }
    std::string where(const YAML::Mark& m) const {
        return source_ + ":" + std::to_string(m.line + 1);
    }

    const std::string& source_;
    std::size_t nodes_ = 0;
    int depth_ = 0;
    int documents_ = 0;
};

void check_yaml_size(const std::string& text, const std::string& source_name) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    YamlCensus census(source_name);
    if (!parser.HandleNextDocument(census)) {
        return;  // nothing but comments and blanks: an empty world
    }
    // Only the first document would be read; a second one is a mistake, not something to drop.
    // OnDocumentStart refuses it.
    parser.HandleNextDocument(census);
}

// `path` as its components without "." and empty ones, joined by '/'; false when it is
// absolute or goes up with "..".
bool normal_relative_path(const std::string& path, std::string& normal) {
    if (path.empty() || path[0] == '/') {
        return false;
    }
    normal.clear();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            normal += normal.empty() ? part : "/" + part;
        }
        start = end + 1;
    }
    return true;
}

// Why a file could not be created or overwritten at `path` (relative to the working
// directory), or "" when it can. Tried for real: permission bits say nothing for root, who
// still cannot write on a read-only file system or into /sys.
std::string why_not_writable(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (slash == path.size() - 1) {
        return "no file name";
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        return dir + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return dir + " is not a directory";
    }
    struct statvfs fs {};
    if (statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
        return dir + ": " + std::strerror(EROFS);
    }
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return "not a regular file";
        }
        // Opened for writing without truncating: the file keeps what it holds until the run
        // writes it.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return std::strerror(errno);
        }
        close(fd);
        return "";
    }
    // Created and removed again: the only sure test that the folder takes a new file.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    unlink(path.c_str());
    return "";
}

}  // namespace

OutputPathProblem output_path_problem(const std::string& path,
                                      const std::vector<std::string>& others) {
    std::string normal;
    if (!normal_relative_path(path, normal) || normal.empty()) {
        return {OutputPathProblem::outside, 0, ""};
    }
    for (const char* own : kRunFolderFiles) {
        if (normal == own) {
            return {OutputPathProblem::run_file, 0, ""};
        }
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        std::string other;
        if (normal_relative_path(others[i], other) && other == normal) {
            return {OutputPathProblem::clash, i, ""};
        }
    }
    const std::string why = why_not_writable(path);
    if (!why.empty()) {
        return {OutputPathProblem::unwritable, 0, why};
    }
    return {};
}

std::string printable(const std::string& text, std::size_t max_chars) {
    std::string out;
    std::size_t shown = 0;
    for (const char ch : text) {
        if (shown == max_chars) {
            out += "... (" + std::to_string(text.size()) + " bytes)";
            break;
        }
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
        ++shown;
    }
    return out;
}

WorldDesc parse_world(const std::string& text, const std::string& source_name,
                      const std::string& base_dir) {
    const Reader rd(source_name);
    YAML::Node root;
    try {
        // Counted first, without building anything, so that no input makes the tree large.
        check_yaml_size(text, source_name);
        root = YAML::Load(text);
    } catch (const YAML::ParserException& e) {
        throw WorldFileError(source_name + ":" + std::to_string(e.mark.line + 1) +
                             ": YAML syntax: " + e.msg);
    }
    WorldDesc w;
    w.source_name = source_name;
    w.name = source_name;
    w.base_dir = base_dir;
    rd.check_map(root, "",
                 {"name", "duration", "floor", "lines", "robot", "camera", "display", "tof",
                  "walls", "lights", "noise", "output"});
    if (!root || root.IsNull()) {
        return w;
    }
    if (root["name"]) {
        w.name = rd.text(root, "name", "name", w.name);
        if (w.name.empty() || w.name.size() > kMaxNameBytes ||
            w.name != printable(w.name, w.name.size())) {
            rd.fail(root["name"], "name",
                    "expected a name of 1 to 200 bytes without control characters, got " +
                        describe(root["name"]));
        }
    }
    w.duration_s = rd.ranged(root, "duration", "duration", w.duration_s, 0.001, 1e8,
                             "a duration from 0.001 to 100000000 s");
    read_floor(rd, root, w);
    read_lines(rd, root, w);
    read_robot_and_devices(rd, root, w);
    read_surroundings(rd, root, w);
    return w;
}

WorldDesc load_world_file(const std::string& path) {
    // Only a regular file is a world file: a directory reads as nothing (an empty, valid
    // world), a device as endless data, and a FIFO would block before any check.
    FileKind kind{};
    std::string error;
    const int fd = open_regular_file(path, kind, error);
    if (fd < 0) {
        if (kind == FileKind::missing) {
            throw WorldFileError(path + ": cannot open the world file (" + error + ")");
        }
        throw WorldFileError(
            path + ": expected a world file, got " +
            (kind == FileKind::directory ? "a directory" : "a device, pipe or socket"));
    }
    std::string text;
    bool too_large = false;
    const bool read_ok = read_at_most(fd, kMaxWorldFileBytes, text, too_large, error);
    close(fd);
    if (too_large) {
        throw WorldFileError(path + ": expected a world file of at most " +
                             std::to_string(kMaxWorldFileBytes) + " bytes (4 MiB), got more");
    }
    if (!read_ok) {
        throw WorldFileError(path + ": cannot read the world file (" + error + ")");
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    return parse_world(text, path, dir.empty() ? "/" : dir);
}

}  // namespace sim
