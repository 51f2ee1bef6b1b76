// linesim tracks --count N --seed S [--rules NAME]: random closed tracks written as world files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "linesim/commands.hpp"
#include "linesim/common/cli_checks.hpp"
#include "linesim/tracks/rules.hpp"
#include "linesim/tracks/tracks.hpp"

namespace linesim {
namespace {

// Filled by the option bindings below while the command line is parsed and read by the callback
// afterwards; `track` is the generator's option set, which --rules replaces as a whole.
struct TracksOptions {
    int count = 0;
    std::int64_t seed = 1;
    std::string out = "run/tracks";
    std::string rules;
    TrackOptions track;
};

}  // namespace

void add_tracks_command(CLI::App& app, int& status) {
    // Held by a shared pointer because the options write into its fields through references and
    // the callback keeps a copy, so the object outlives this function.
    auto o = std::make_shared<TracksOptions>();
    CLI::App* cmd = app.add_subcommand(
        "tracks",
        "Write random closed tracks as world files (track-0000.yaml, ...): smooth, never "
        "crossing themselves, the robot starting on the line; the same seed gives the same "
        "tracks");
    cmd->add_option("--count", o->count, "How many tracks")
        ->required()
        ->check(whole_in(1, 1000000));
    // The check keeps the seed at zero or above, so the later cast to an unsigned 64-bit seed
    // keeps its value.
    cmd->add_option("--seed", o->seed, "Seed, a whole number from 0 (default 1)")
        ->check(whole_in(0, std::numeric_limits<long long>::max()));
    cmd->add_option("--out", o->out, "Folder to write them to, new or empty (default: run/tracks)");
    cmd->add_option("--rules", o->rules,
                    "Tracks that keep a contest's rule set: " + rule_set_names() +
                        " (docs/tracks.md); sets the track's shape, so it takes none of the "
                        "options below");
    TrackOptions& t = o->track;
    CLI::Option* max_radius = cmd->add_option(
        "--max-radius", t.max_radius_m,
        "Largest radius drawn for a curve [m] (default 0.6, or --min-radius when that is more)");
    // Collected so that --rules can refuse any of them given on the command line; --line-width and
    // --lap-speed are left out because they still apply under a rule set.
    const std::vector<CLI::Option*> shape = {
        cmd->add_option("--min-radius", t.min_radius_m, "Smallest curve radius [m] (default 0.15)"),
        max_radius,
        cmd->add_option("--min-length", t.min_length_m, "Shortest track [m] (default 2.5)"),
        cmd->add_option("--max-length", t.max_length_m, "Longest track [m] (default 6)"),
        cmd->add_option("--min-clearance", t.min_clearance_m,
                        "Least distance between parts of the line that are not neighbours [m] "
                        "(default 0.12)")};
    cmd->add_option("--line-width", t.line_width_m, "Line width [m] (default 0.02)");
    cmd->add_option("--lap-speed", t.lap_speed_m_s,
                    "The world's duration is one lap at this speed [m/s] (default 0.08)");
    // `status` is captured by reference, so the caller's variable must outlive parsing; it is set
    // to 0 on success and 2 on a TrackError, and any other exception leaves this callback.
    cmd->callback([o, shape, max_radius, &status]() {
        try {
            const auto seed = static_cast<std::uint64_t>(o->seed);
            std::string origin = "linesim tracks --seed " + std::to_string(seed);
            if (!o->rules.empty()) {
                const RuleSet* rules = find_rule_set(o->rules);
                if (rules == nullptr) {
                    throw TrackError("--rules: no rule set " + o->rules + "; expected one of " +
                                     rule_set_names());
                }
                for (const CLI::Option* opt : shape) {
                    if (opt->count() > 0) {
                        throw TrackError("--rules " + o->rules + " sets the track's shape; drop " +
                                         opt->get_name());
                    }
                }
                // generator_options overwrites every field, so width and speed are saved first and
                // put back: with --line-width 0.03, the rule set's track keeps 0.03.
                const double width = o->track.line_width_m, speed = o->track.lap_speed_m_s;
                o->track = generator_options(*rules);
                o->track.line_width_m = width;
                o->track.lap_speed_m_s = speed;
                origin += " --rules " + o->rules;
            } else if (o->track.min_radius_m > o->track.max_radius_m && max_radius->count() == 0) {
                o->track.max_radius_m = o->track.min_radius_m;  // only the default is raised
            }
            std::error_code ec;
            // A missing folder passes here; write_tracks creates it only once the first track has
            // loaded, and is called without only_missing, so it writes every track.
            if (std::filesystem::exists(o->out, ec) && !std::filesystem::is_empty(o->out, ec)) {
                throw TrackError(o->out +
                                 ": folder is not empty; choose a new one with --out "
                                 "(tracks already there are not overwritten)");
            }
            const auto paths = write_tracks(o->out, seed, o->count, o->track, origin);
            // count is at least 1, so `paths` is never empty; the text after the last '/' is each
            // file's name.
            std::printf("tracks: wrote %zu track%s to %s (%s .. %s)\n", paths.size(),
                        paths.size() == 1 ? "" : "s", o->out.c_str(),
                        paths.front().substr(paths.front().rfind('/') + 1).c_str(),
                        paths.back().substr(paths.back().rfind('/') + 1).c_str());
            status = 0;
        } catch (const TrackError& e) {
            std::fprintf(stderr, "linesim: %s\n", e.what());
            status = 2;
        }
    });
}

}  // namespace linesim
