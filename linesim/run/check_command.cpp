// linesim check [WORLD]: loads a world and says what it holds, or why it cannot be loaded.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "linesim/commands.hpp"
#include "linesim/common/words.hpp"
#include "linesim/run/world_source.hpp"
#include "linesim/tracks/rules.hpp"
#include "sim/realism.hpp"
#include "sim/track.hpp"
#include "sim/world_file.hpp"
#include "sim/world_warnings.hpp"
#include "vision/line_pixels_rule.hpp"

namespace linesim {
namespace {

// The inverse of sim::kDegToRad, used to print angles the world stores in radians as degrees.
constexpr double kRadToDeg = 1.0 / sim::kDegToRad;  // [deg] per radian

std::string rgb_text(const sim::Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// Asks the vision classifier whether a colour counts as line; the channels are passed in b, g, r
// order.
bool marked(const sim::Rgb& c) {
    return line_pixels_rule::is_line_pixel(c.b, c.g, c.r);
}

void describe(const sim::WorldDesc& w) {
    std::printf("world: %s\n", w.source_name.c_str());
    // The duration is rounded to the nearest whole step of 16 ms: 1 s gives 1000 / 16 + 0.5 = 63
    // steps.
    const auto steps = static_cast<long long>(w.duration_s * 1000.0 / 16.0 + 0.5);
    std::printf("duration: %g s (%lld step%s of 16 ms)\n", w.duration_s, steps,
                steps == 1 ? "" : "s");
    // A floor colour that the classifier marks as line is flagged, since floor pixels would then
    // be taken for line.
    std::printf("floor: %g m x %g m (x by z) centred on (%g, %g), colour %s%s", w.floor_size_x_m,
                w.floor_size_z_m, w.floor_center_x_m, w.floor_center_z_m,
                rgb_text(w.floor_color).c_str(),
                marked(w.floor_color) ? " (marked as line by the classifier!)" : "");
    if (!w.floor_image.empty()) {
        std::printf(", image %s (%d x %d px)", w.floor_image.c_str(), w.floor_image_pixels.width,
                    w.floor_image_pixels.height);
    }
    std::printf(", texel %g m\n", w.floor_texel_m);
    // The Track is built from the lines only to report each line's length and whether it is
    // closed.
    const sim::Track track(w.lines);
    std::printf("lines: %zu\n", w.lines.size());
    for (std::size_t i = 0; i < w.lines.size(); ++i) {
        // Collects this line's segment colours in the order first seen, with a note on each colour
        // the classifier does not mark.
        std::vector<std::string> colours;
        bool all_marked = true;
        for (const sim::SegmentDesc& s : w.lines[i].segments) {
            const std::string c = rgb_text(s.color);
            bool seen = false;
            for (const std::string& k : colours) {
                seen = seen || k == c;
            }
            if (!seen) {
                colours.push_back(c);
                // all_marked can only go from true to false, and it is tested when a colour is
                // added to the list.
                all_marked = all_marked && marked(s.color);
                if (!marked(s.color)) {
                    colours.back() += " (not marked)";
                }
            }
        }
        std::string list;
        for (const std::string& c : colours) {
            list += (list.empty() ? "" : ", ") + c;
        }
        // Track takes an int line index, while the loop counts in size_t.
        const int index = static_cast<int>(i);
        std::printf("  line %zu: %s, %.3f m, %s; colours %s%s\n", i,
                    counted(w.lines[i].segments.size(), "segment").c_str(),
                    track.line_length(index), track.line_closed(index) ? "closed" : "open",
                    list.c_str(), all_marked ? ", all marked by the classifier" : "");
    }
    std::printf(
        "robot: starts at x %g m, z %g m, heading %g deg; wheel radius %g m, axle %g m, "
        "max wheel speed %g rad/s\n",
        w.robot_start.x_m, w.robot_start.z_m, w.robot_start.heading_rad * kRadToDeg,
        w.wheel_radius_m, w.axle_length_m, w.max_wheel_speed_rad_s);
    // A display size of zero or less means the display takes the camera's size, and that size is
    // what is printed.
    std::printf(
        "devices: camera %d x %d px (fov %g deg, pitch %g deg, %g m high), display %d x "
        "%d px, gps, left and right wheel motors, ps0-ps7, ls0-ls7, tof (range %g m)\n",
        w.camera_width_px, w.camera_height_px, w.camera_fov_rad * kRadToDeg,
        w.camera_pitch_rad * kRadToDeg, w.camera_mount_height_m,
        w.display_width_px > 0 ? w.display_width_px : w.camera_width_px,
        w.display_height_px > 0 ? w.display_height_px : w.camera_height_px, w.tof_range_m);
    std::printf("walls: %zu; lights: %s, ambient %g\n", w.walls.size(),
                counted(w.lights.size(), "source").c_str(), w.ambient_light);
    std::printf("noise: seed %llu, camera %g, wheel speed %g\n",
                static_cast<unsigned long long>(w.noise_seed), w.camera_noise, w.wheel_speed_noise);
    std::string effects;
    // An empty list means the world switches on no realism effect, which is printed as the ideal
    // case.
    for (const std::string& e : sim::effects_in_force(w)) {
        effects += (effects.empty() ? "" : ", ") + e;
    }
    std::printf("realism: %s\n",
                effects.empty() ? "none (ideal motors, grip and camera)" : effects.c_str());
    if (!w.top_view_png.empty()) {
        std::printf("output: top view %s\n", w.top_view_png.c_str());
    }
}

}  // namespace

// WORLD and --rules are held in shared_ptrs, so the callback still owns them after this function
// returns, since CLI11 runs it after parsing. status is written through the reference that main
// passes in.
void add_check_command(CLI::App& app, int& status) {
    auto world = std::make_shared<std::string>();
    auto rules = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand(
        "check",
        "Load a world and say what it holds (size, lines, colours, devices, duration), "
        "or why it cannot be loaded (exit status 2); with --rules, every place where its lines "
        "break a contest's rule set (exit status 3)");
    cmd->add_option("WORLD", *world,
                    "World file, or the name of an installed world (default: "
                    "the default world)");
    cmd->add_option("--rules", *rules,
                    "Check the lines against a rule set: " + rule_set_names() +
                        " (docs/tracks.md); each violation on one line, exit status 3 when any");
    cmd->callback([world, rules, &status]() {
        try {
            // An unknown rule-set name is refused before any world is loaded, with the same status
            // 2 as a world that cannot be loaded.
            const RuleSet* rule_set = rules->empty() ? nullptr : find_rule_set(*rules);
            if (!rules->empty() && rule_set == nullptr) {
                std::fprintf(stderr, "linesim: --rules: no rule set %s; expected one of %s\n",
                             rules->c_str(), rule_set_names().c_str());
                status = 2;
                return;
            }
            const WorldSource source = find_world(*world, true);
            // A world that comes as text with no path is parsed from memory, with its base folder
            // for relative files. Otherwise it is loaded from its file.
            const sim::WorldDesc desc =
                source.path.empty() ? sim::parse_world(source.text, source.name, source.base_dir)
                                    : sim::load_world_file(source.path);
            describe(desc);
            // The warnings a run of this world gives before its first step, in its words.
            std::fflush(stdout);
            for (const std::string& w : sim::world_warnings(desc)) {
                std::fprintf(stderr, "%s\n", w.c_str());
            }
            // Warnings alone leave the status at 0; only rule violations raise it, to 3.
            status = 0;
            if (rule_set != nullptr) {
                const std::vector<Violation> found = check_rules(*rule_set, desc);
                if (found.empty()) {
                    std::printf("rules %s: no violation\n", rule_set->name);
                } else {
                    std::printf("rules %s: %zu violation%s\n", rule_set->name, found.size(),
                                found.size() == 1 ? "" : "s");
                    for (const Violation& v : found) {
                        std::printf("  %s\n", violation_text(v).c_str());
                    }
                    status = 3;
                }
            }
        } catch (const sim::WorldFileError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 2;
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "linesim: %s\n", e.what());
            status = 2;
        }
    });
}

}  // namespace linesim
