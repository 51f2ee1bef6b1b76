// linesim run [WORLD]: one controller process in a new run folder, then the world's summary.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "linesim/commands.hpp"
#include "linesim/criteria.hpp"
#include "linesim/progress_bar.hpp"
#include "linesim/run_folder.hpp"
#include "linesim/stop_signals.hpp"
#include "linesim/world_overrides.hpp"
#include "linesim/world_source.hpp"
#include "sim/world_file.hpp"

namespace linesim {
namespace {

// One of the world's outputs, switched by --X / --no-X, with the file name it gets in the run
// folder when the world names none.
struct OutputSwitch {
    // on is set by the flags that add_run_command registers; file is also looked for in the run
    // folder afterwards, to list what was written.
    const char* option;  // "replay" gives --replay and --no-replay
    const char* key;     // field under output:
    const char* file;
    const char* what;
    bool on = true;
};

struct RunOptions {
    std::string world;
    std::optional<std::string> controller;  // none: the line_follower beside linesim
    std::string out;
    // Each optional left empty keeps the world's own value; each one given becomes a setting.
    std::optional<double> duration_s;
    std::optional<std::int64_t> seed;
    std::optional<double> camera_noise;
    std::optional<double> wheel_noise;
    std::vector<std::string> settings;
    bool quiet = false;
    Criteria criteria;
    std::vector<OutputSwitch> outputs{
        {"replay", "replay", "replay.html", "the replay page"},
        {"top-view", "top_view", "top_view.png", "the top view picture"},
        {"trajectory", "trajectory", "trajectory.csv", "the path as CSV"},
        {"summary-json", "summary", "summary.json", "the figures as JSON (needed by --require-*)"},
    };
};

// %.17g gives enough digits for a double to read back exactly, so 0.1 becomes 0.10000000000000001.
std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

bool has_output(const std::string& world_text, const char* key) {
    // Whether the world itself names this output: its own file name is kept then.
    try {
        const YAML::Node root = YAML::Load(world_text);
        // output must be a mapping holding the key; a world that does not parse counts as naming
        // none.
        return root.IsMap() && root["output"] && root["output"].IsMap() && root["output"][key];
    } catch (const YAML::Exception&) {
        return false;
    }
}

int run(RunOptions& o) {
    // Without WORLD, the world ROBOT_WORLD names, as for the controller run directly.
    const char* env_world = std::getenv("ROBOT_WORLD");
    // ROBOT_WORLD is used only when WORLD is left out; with neither, the empty name selects the
    // default world.
    const std::string world = !o.world.empty() || env_world == nullptr ? o.world : env_world;
    const WorldSource source = find_world(world, executable_dir() + "/../share/linesim/worlds");
    // The file as written first, so that its mistakes are reported with its own line numbers.
    if (!source.path.empty()) {
        sim::load_world_file(source.path);
    }

    std::vector<WorldOverride> overrides;
    for (const std::string& s : o.settings) {
        overrides.push_back(parse_override(s));
    }
    // These settings come after the --set ones, and a later setting wins, so --duration 30 beats
    // --set duration=10.
    if (o.duration_s) {
        overrides.push_back({"duration", number_text(*o.duration_s)});
    }
    if (o.seed) {
        overrides.push_back({"noise.seed", std::to_string(*o.seed)});
    }
    if (o.camera_noise) {
        overrides.push_back({"noise.camera", number_text(*o.camera_noise)});
    }
    if (o.wheel_noise) {
        overrides.push_back({"noise.wheel_speed", number_text(*o.wheel_noise)});
    }
    // The summary, summary.json and the replay page name the world the run was made from, not
    // the run folder's copy of it.
    if (!has_top_level_key(source.text, "name")) {
        // The name is quoted so that a path such as "a: b.yaml" stays one string in YAML.
        overrides.push_back({"name", yaml_quoted(source.name)});
    }
    bool summary_wanted = false;
    for (const OutputSwitch& sw : o.outputs) {
        const std::string key = std::string("output.") + sw.key;
        // A switched-off output is removed from output:. A switched-on one that the world does not
        // name gets its default file name, and one the world names keeps its own.
        if (!sw.on) {
            overrides.push_back({key, "", true});
        } else if (!has_output(source.text, sw.key)) {
            overrides.push_back({key, sw.file});
        }
        summary_wanted = summary_wanted || (sw.on && std::string(sw.key) == "summary");
    }
    // The criteria are checked against summary.json, so asking for them with the summary switched
    // off is refused before anything runs.
    if (o.criteria.any() && !summary_wanted) {
        throw RunError("--require-* and --max-* need summary.json; drop --no-summary-json");
    }

    std::string header = "The world as run by linesim, from " + source.name;
    // Only changes to the figures are listed, leaving out output.* and name; with --duration 30 on
    // oval, the first line ends "from oval with duration=30.".
    if (!o.settings.empty() || o.duration_s || o.seed || o.camera_noise || o.wheel_noise) {
        header += " with";
        for (const WorldOverride& w : overrides) {
            if (w.key.rfind("output.", 0) != 0 && w.key != "name") {
                header += " " + w.key + "=" + w.value;
            }
        }
    }
    header += ".\nRun it again with: linesim run <this file>";
    // resolved is the text the controller is given, with the header lines as comments at its top.
    const std::string resolved = resolve_world(source.text, source.base_dir, overrides, header);
    // The resolved world checked here too, outputs aside: their paths are relative to the run
    // folder, which the controller's world checks for itself.
    std::vector<WorldOverride> without_outputs = overrides;
    // Removing output last undoes every output.* setting before it, so this check never sees
    // output paths.
    without_outputs.push_back({"output", "", true});
    // desc gives the run's length in robot time, which sizes the progress bar.
    const sim::WorldDesc desc =
        sim::parse_world(resolve_world(source.text, source.base_dir, without_outputs),
                         source.name + " with the settings given", "/");

    std::vector<std::string> command;
    if (!o.controller) {
        command.push_back(executable_dir() + "/line_follower");
    } else {
        command = anchor_arguments(split_command(*o.controller));
    }
    find_executable(command[0]);  // a missing program is reported before any folder is made

    // A folder given by --out is prepared in place; without one, a new folder is made under run/
    // and run/latest is updated after success.
    const bool default_folder = o.out.empty();
    std::string folder;
    if (default_folder) {
        folder = make_new_run_folder("run");
    } else {
        prepare_run_folder(o.out);
        folder = o.out;
    }

    // The bar is drawn only on a terminal and when not quiet; it moves with the robot time
    // reported during the run.
    ProgressBar bar(desc.duration_s, !o.quiet && isatty(STDERR_FILENO) == 1);
    RunRequest request;
    request.folder = folder;
    request.world_yaml = resolved;
    request.command = command;
    request.on_robot_time = [&bar](double t) { bar.update(t); };
    request.stop_requested = StopOnSignals::flag();
    RunOutcome outcome;
    {
        // Ctrl-C reaches the controller as well (same process group).
        const StopOnSignals stop;
        // stop lives only for this block, so it is gone before the bar is finished and the results
        // are printed.
        outcome = run_in_folder(request);
    }
    bar.finish();

    // summary.txt is read before the exit status is checked, so a failed run still shows it on
    // stderr.
    const std::string world_summary = read_text_file(folder + "/summary.txt");
    if (outcome.exit_status != 0) {
        std::fputs(world_summary.c_str(), stderr);
        std::fprintf(stderr, "linesim: the controller %s %d; its files are in %s\n",
                     outcome.signal != 0 ? "was ended by signal" : "failed with exit status",
                     outcome.signal != 0 ? outcome.signal : outcome.exit_status, folder.c_str());
        // The controller's own exit status becomes linesim's.
        return outcome.exit_status;
    }
    if (default_folder) {
        // run/latest names the newest run that succeeded, relative so the tree can move.
        const std::string name = folder.substr(folder.find_last_of('/') + 1);
        // The link is made under a temporary name and renamed over run/latest, replacing the old
        // link in one step. A leftover temporary is removed first, and a failed symlink leaves
        // run/latest as it was.
        unlink("run/latest.tmp");
        if (symlink(name.c_str(), "run/latest.tmp") == 0) {
            std::rename("run/latest.tmp", "run/latest");
        }
    }
    if (!o.quiet) {
        // The world's line names where the world came from; add the copy it ran from.
        std::string shown = world_summary;
        const std::size_t eol = shown.find('\n');
        // Only a first line starting with "world: " is extended: "world: oval\n" becomes "world:
        // oval (as run: run/x/world.yaml)\n".
        if (shown.rfind("world: ", 0) == 0 && eol != std::string::npos) {
            shown.insert(eol, " (as run: " + folder + "/world.yaml)");
        }
        std::fputs(shown.c_str(), stdout);
        std::printf("run: files in %s: console.txt", folder.c_str());
        // Robot.m is listed only when the run left one.
        if (access((folder + "/Robot.m").c_str(), F_OK) == 0) {
            std::printf(", Robot.m (octave --persist Robot.m)");
        }
        for (const OutputSwitch& sw : o.outputs) {
            // An output is listed only when it was switched on and a file with its default name
            // exists in the folder.
            if (sw.on && access((folder + "/" + sw.file).c_str(), F_OK) == 0) {
                std::printf(", %s", sw.file);
            }
        }
        std::printf("%s\n", default_folder ? "; run/latest points here" : "");
        std::fflush(stdout);
    }

    int status = 0;
    // Status 4 when the summary was asked for but not read; the reader's error is shown when there
    // is one.
    if (summary_wanted && !outcome.summary) {
        std::fprintf(stderr, "linesim: %s\n",
                     outcome.summary_error.empty()
                         ? "the world wrote no summary.json (is the controller linked against "
                           "the built-in world?)"
                         : outcome.summary_error.c_str());
        return 4;
    }
    if (outcome.summary) {
        for (const std::string& path : outcome.summary->outputs_failed) {
            std::fprintf(stderr, "linesim: output %s could not be written\n", path.c_str());
            // A failed output sets 4, which unmet criteria do not replace: 3 is used only while
            // the status is still 0.
            status = 4;
        }
        const std::vector<std::string> unmet = unmet_criteria(o.criteria, *outcome.summary);
        for (const std::string& line : unmet) {
            std::fprintf(stderr, "linesim: unmet: %s\n", line.c_str());
        }
        if (!unmet.empty() && status == 0) {
            status = 3;
        }
    }
    return status;
}

}  // namespace

void add_run_command(CLI::App& app, int& status) {
    // The options are held in a shared_ptr that the callback captures, since they are filled
    // during parsing and read after add_run_command has returned.
    auto o = std::make_shared<RunOptions>();
    CLI::App* cmd = app.add_subcommand(
        "run",
        "Run a controller in a world (the default world when WORLD is left out) in a new "
        "run folder and print the summary");
    cmd->add_option("WORLD", o->world,
                    "World file, or the name of an installed world (default: the world "
                    "ROBOT_WORLD names, else the default world)");
    cmd->add_option("--controller", o->controller,
                    "Controller command line: a program linked against the built-in world and "
                    "its arguments, split on spaces (default: line_follower)");
    cmd->add_option("--out", o->out,
                    "Run folder, new or empty (default: run/<date>-<time>-<4 letters>, with "
                    "run/latest pointing at the newest run that succeeded)");
    cmd->add_option("--duration", o->duration_s, "Robot time [s] to run for")
        ->check(CLI::Range(0.001, 1e8));
    cmd->add_option("--seed", o->seed, "Noise seed")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{9223372036854775807LL}));
    cmd->add_option("--camera-noise", o->camera_noise,
                    "Camera noise: standard deviation per channel [0-255]")
        ->check(CLI::Range(0.0, 255.0));
    cmd->add_option("--wheel-noise", o->wheel_noise,
                    "Wheel speed noise: relative standard deviation [0-1]")
        ->check(CLI::Range(0.0, 1.0));
    cmd->add_option("--set", o->settings,
                    "Any world field, as key.path=value (e.g. camera.pitch=60, "
                    "lines[0].width=0.03); repeatable");
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors and unmet criteria");
    for (OutputSwitch& sw : o->outputs) {
        // In CLI11 the "!" form makes --no-X set on to false, so each output has both flags over
        // one bool.
        cmd->add_flag(std::string("--") + sw.option + ",!--no-" + sw.option, sw.on,
                      std::string("Write ") + sw.what + " (" + sw.file + "; on by default)");
    }
    cmd->add_option("--require-laps", o->criteria.min_laps,
                    "Exit status 3 unless at least N laps were completed")
        ->check(CLI::NonNegativeNumber)
        ->group("Criteria");
    cmd->add_option("--max-mean-distance", o->criteria.max_mean_distance_mm,
                    "Exit status 3 unless the mean distance to the line is at most MM")
        ->check(CLI::NonNegativeNumber)
        ->group("Criteria");
    cmd->add_option("--max-line-lost", o->criteria.max_line_lost_s,
                    "Exit status 3 unless the line was out of view for at most S seconds")
        ->check(CLI::NonNegativeNumber)
        ->group("Criteria");
    cmd->callback([o, &status]() {
        try {
            status = run(*o);
        } catch (const sim::WorldFileError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 2;
        } catch (const std::runtime_error& e) {  // RunError, OverrideError, WorldSourceError
            std::fprintf(stderr, "linesim: %s\n", e.what());
            status = 2;
        }
    });
}

}  // namespace linesim
