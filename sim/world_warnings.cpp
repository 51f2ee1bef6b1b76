/*
 * Checks a loaded world for two likely mistakes and returns each as one stderr line: line segments
 * whose colour the controller's pixel rule never marks, and a start too far from every line.
 * world_warnings gets the colour warnings first. It then asks start_distance_to_lines for a
 * distance and calls start_warning only when one exists, so a world drawn from a floor image gets
 * only the colour warnings.
 */
#include "sim/world_warnings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sim/track.hpp"

#include "vision/line_pixels_rule.hpp"

namespace sim {

bool classifier_marks(Rgb c) {
    // The controller's own rule, the one its classifier is proven equal to.
    return line_pixels_rule::is_line_pixel(c.b, c.g, c.r);
}

std::vector<std::string> line_colour_warnings(const WorldDesc& w) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
        std::vector<std::size_t> warned;  // first segments of the colours warned about
        const std::vector<SegmentDesc>& segs = w.lines[i].segments;
        for (std::size_t k = 0; k < segs.size(); ++k) {
            const Rgb c = segs[k].color;
            if (classifier_marks(c)) {
                continue;
            }
            // A colour matches only when all three bytes match a segment already warned about in
            // this line. For example, an unmarkable colour on segments 0 and 2 gives one warning
            // naming segments[0]. The list restarts for each line, so the same colour on two lines
            // warns twice.
            const bool again = std::any_of(warned.begin(), warned.end(), [&](std::size_t s) {
                return segs[s].color.r == c.r && segs[s].color.g == c.g && segs[s].color.b == c.b;
            });
            if (again) {
                continue;
            }
            warned.push_back(k);
            out.push_back("world: warning: " + w.source_name + ": lines[" + std::to_string(i) +
                          "].segments[" + std::to_string(k) + "]: colour [" + std::to_string(c.r) +
                          ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
                          "] is never marked by the robot's classifier (it marks red, yellow "
                          "and blue hues far from grey), so the robot cannot see this line");
        }
    }
    return out;
}

std::string start_warning(const WorldDesc& w, double distance_m) {
    // NaN fails this comparison, so a world with no line does not return "" here and reaches the
    // isnan check below.
    if (distance_m <= kStartReachM) {
        return "";
    }
    if (std::isnan(distance_m)) {
        return "world: warning: the floor has no line for the robot to follow";
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "world: warning: the robot starts at (%g, %g), %.3f m from the nearest line; it "
                  "may never see one (robot.start)",
                  w.robot_start.x_m, w.robot_start.z_m, distance_m);
    return text;
}

std::optional<double> start_distance_to_lines(const WorldDesc& w) {
    if (!w.floor_image.empty()) {
        return std::nullopt;
    }
    const Track track(w.lines);
    if (track.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return track.distance_to_line(w.robot_start.x_m, w.robot_start.z_m);
}

std::vector<std::string> world_warnings(const WorldDesc& w) {
    std::vector<std::string> out = line_colour_warnings(w);
    if (const std::optional<double> d = start_distance_to_lines(w)) {
        const std::string start = start_warning(w, *d);
        if (!start.empty()) {
            out.push_back(start);
        }
    }
    return out;
}

}  // namespace sim
