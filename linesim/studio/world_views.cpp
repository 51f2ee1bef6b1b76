/*
 * Turns a parsed world into what the studio's page shows: one JSON text of its lines, floor and
 * robot, and PNG pictures of the floor and of the camera's view. parse_page_world reads page text
 * with the world's own loader, under the same size bound as a file. Every pose along a line comes
 * from sim::segment_end, applied one segment at a time. A partial segment is a copy shortened by
 * part_of, so the drawn points, the segment ends and the marker poses all follow one path.
 */
#include "linesim/studio/world_views.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "sim/field_error.hpp"
#include "sim/recorders/floor_picture.hpp"
#include "sim/recorders/json_text.hpp"
#include "sim/track.hpp"
#include "sim/world_file.hpp"

namespace linesim::studio {
namespace {

// Only arcs are sampled: a 0.5 m arc gives 50 points, while every other kind adds just its end
// pose.
constexpr double kPointSpacing_m = 0.01;  // between the points drawn along an arc

bool is_arc(const sim::SegmentDesc& s) {
    return s.kind == sim::SegmentDesc::Kind::arc;
}

// Every kind but the arc runs straight for length_m (0 for a turn on the spot).
double segment_length(const sim::SegmentDesc& s) {
    // An arc's length is |angle| × radius; a quarter turn (π/2) of radius 0.2 m gives about 0.314
    // m.
    return is_arc(s) ? std::fabs(s.angle_rad) * s.radius_m : s.length_m;
}

// The first `part_m` of a segment.
sim::SegmentDesc part_of(sim::SegmentDesc s, double part_m) {
    // Other kinds are cut by length. An arc is cut by angle, part_m / radius, keeping the angle's
    // sign so the turn stays left or right; an arc with radius 0 comes back whole.
    if (!is_arc(s)) {
        s.length_m = part_m;
    } else if (s.radius_m > 0) {
        s.angle_rad = std::copysign(part_m / s.radius_m, s.angle_rad);
    }
    return s;
}

// The segment's kind as world files name it, in the order of SegmentDesc::Kind.
const char* kind_name(const sim::SegmentDesc& s) {
    static const char* const names[] = {"straight", "arc", "corner", "gap"};
    const auto k = static_cast<std::size_t>(s.kind);
    // A kind past the table's end gives "other" instead of reading beyond the array.
    return k < std::size(names) ? names[k] : "other";
}

// Writes a pose as the JSON array [x, z, heading in radians].
void append_pose(std::string& out, const sim::Pose2& p) {
    out += '[';
    sim::append_json_number(out, p.x_m);
    out += ',';
    sim::append_json_number(out, p.z_m);
    out += ',';
    sim::append_json_number(out, p.heading_rad);
    out += ']';
}

}  // namespace

sim::WorldDesc parse_page_world(const std::string& text, const std::string& base_dir) {
    // The size is checked before the loader sees the text, so oversized text fails with a message
    // that names the bound.
    if (text.size() > sim::kMaxWorldFileBytes) {
        throw sim::WorldFileError("<page>: the world text is larger than " +
                                  std::to_string(sim::kMaxWorldFileBytes) +
                                  " bytes; expected a smaller world");
    }
    return sim::parse_world(text, "<page>", base_dir);
}

sim::Pose2 pose_on_line(const sim::LineDesc& line, double s_m) {
    sim::Pose2 p = line.start;
    // A negative distance counts as 0. With segments of 1 m and 2 m, s = 1.5 skips the first and
    // returns the pose 0.5 m into the second; past the end, the last segment's end pose is
    // returned.
    double left = std::max(0.0, s_m);
    for (const sim::SegmentDesc& s : line.segments) {
        const double len = segment_length(s);
        if (left <= len) {
            return sim::segment_end(part_of(s, left), p);
        }
        left -= len;
        p = sim::segment_end(s, p);
    }
    return p;
}

std::string track_json(const sim::WorldDesc& w) {
    // The length and the closed flag of each line come from sim::Track, not from this file's sums.
    const sim::Track track(w.lines);
    std::string out = "{\"lines\":[";
    for (std::size_t li = 0; li < w.lines.size(); ++li) {
        const sim::LineDesc& line = w.lines[li];
        const int index = static_cast<int>(li);
        out += li == 0 ? "{" : ",{";
        out += "\"length_m\":";
        sim::append_json_number(out, track.line_length(index));
        out += ",\"closed\":";
        out += track.line_closed(index) ? "true" : "false";
        out += ",\"start\":";
        append_pose(out, line.start);
        out += ",\"segments\":[";
        // The points are gathered apart from the segment objects and appended after the markers,
        // starting with the line's start pose; each point is a full pose.
        std::string points = "[";
        sim::Pose2 p = line.start;
        append_pose(points, p);
        for (std::size_t si = 0; si < line.segments.size(); ++si) {
            const sim::SegmentDesc& s = line.segments[si];
            const double len = segment_length(s);
            // At least one and at most 2000 points per arc: a 5 mm arc still gets its end point,
            // and a 30 m arc is drawn 15 mm apart.
            const int parts =
                !is_arc(s) ? 1 : std::clamp(static_cast<int>(len / kPointSpacing_m), 1, 2000);
            for (int k = 1; k <= parts; ++k) {
                points += ',';
                append_pose(points, sim::segment_end(part_of(s, len * k / parts), p));
            }
            // The next segment starts from the exact end of the whole segment, not from the last
            // sampled point.
            p = sim::segment_end(s, p);
            out += si == 0 ? "{" : ",{";
            out += "\"kind\":\"";
            out += kind_name(s);
            out += '"';
            out += ",\"length_m\":";
            sim::append_json_number(out, len);
            out += ",\"radius_m\":";
            sim::append_json_number(out, s.radius_m);
            out += ",\"angle_deg\":";
            sim::append_json_number(out, s.angle_rad / sim::kDegToRad);
            out += ",\"width_m\":";
            sim::append_json_number(out, s.width_m);
            out += ",\"color\":[" + std::to_string(s.color.r) + "," + std::to_string(s.color.g) +
                   "," + std::to_string(s.color.b) + "]";
            out += ",\"end\":";
            append_pose(out, p);
            out += '}';
        }
        out += "],\"markers\":[";
        for (std::size_t mi = 0; mi < line.markers.size(); ++mi) {
            const sim::MarkerDesc& m = line.markers[mi];
            out += mi == 0 ? "{\"at_m\":" : ",{\"at_m\":";
            sim::append_json_number(out, m.at_m);
            // A side above 0 is left; any other value, 0 included, is written as right.
            out += m.side > 0 ? ",\"side\":\"left\"" : ",\"side\":\"right\"";
            out += ",\"pose\":";
            append_pose(out, pose_on_line(line, m.at_m));
            out += '}';
        }
        out += "],\"points\":" + points + "]}";
    }
    out += "],\"floor\":{\"x_max_m\":";
    // The floor's edges come from its centre ± half its size: a 4 m floor centred at 0 gives x_max
    // 2 and z_min -2.
    sim::append_json_number(out, w.floor_center_x_m + w.floor_size_x_m / 2);
    out += ",\"z_min_m\":";
    sim::append_json_number(out, w.floor_center_z_m - w.floor_size_z_m / 2);
    out += ",\"size_x_m\":";
    sim::append_json_number(out, w.floor_size_x_m);
    out += ",\"size_z_m\":";
    sim::append_json_number(out, w.floor_size_z_m);
    out += "},\"robot\":";
    append_pose(out, w.robot_start);
    out += ",\"body_radius_m\":";
    sim::append_json_number(out, w.body_radius_m);
    out += ",\"max_wheel_speed_rad_s\":";
    sim::append_json_number(out, w.max_wheel_speed_rad_s);
    out += ",\"duration_s\":";
    sim::append_json_number(out, w.duration_s);
    out += '}';
    return out;
}

std::vector<std::uint8_t> floor_png(const sim::World& world, int longest_px) {
    const sim::WorldDesc& w = world.desc();
    // longest_px is clamped to 16..4096 before it divides the floor's longer side; a 6 m floor at
    // 600 px gives 0.01 m per pixel.
    const double texel =
        std::max(w.floor_size_x_m, w.floor_size_z_m) / std::clamp(longest_px, 16, 4096);
    const sim::RgbaImage img = sim::floor_picture(world.floor(), sim::picture_frame(w, texel));
    std::vector<std::uint8_t> png;
    std::string error;
    sim::encode_png(img.pixels.data(), img.width, img.height, 4, png, error);
    return png;
}

std::vector<std::uint8_t> camera_png(const sim::World& world, const sim::Pose2& pose) {
    const sim::CameraModel& cam = world.camera();
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(cam.width()) * cam.height());
    cam.render(world.floor(), pose, frame.data());
    std::vector<std::uint8_t> rgb;
    rgb.reserve(frame.size() * 3);
    // Each 32-bit pixel is rewritten as three bytes in red, green, blue order, and alpha is
    // dropped, so the PNG is written with 3 channels.
    for (std::uint32_t px : frame) {  // bytes blue, green, red, alpha in memory
        const auto* b = reinterpret_cast<const std::uint8_t*>(&px);
        rgb.push_back(b[2]);
        rgb.push_back(b[1]);
        rgb.push_back(b[0]);
    }
    std::vector<std::uint8_t> png;
    std::string error;
    sim::encode_png(rgb.data(), cam.width(), cam.height(), 3, png, error);
    return png;
}

}  // namespace linesim::studio
