// linesim run [WORLD]: one controller process in a new run folder, then the world's summary.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "linesim/commands.hpp"
#include "linesim/common/cli_checks.hpp"
#include "linesim/common/progress_lines.hpp"
#include "linesim/common/stop_signals.hpp"
#include "linesim/run/criteria.hpp"
#include "linesim/run/run_folder.hpp"
#include "linesim/run/run_plan.hpp"
#include "linesim/run/world_overrides.hpp"
#include "linesim/run/world_source.hpp"
#include "linesim/studio/studio_server.hpp"
#include "sim/launch_protocol.hpp"
#include "sim/world_file.hpp"

namespace linesim {
namespace {

// One of the world's outputs, switched by --X / --no-X.
struct OutputSwitch {
    const char* option;  // "replay" gives --replay and --no-replay
    const char* key;     // field under output:
    const char* what;
    // --no-X clears this and --X sets it; it is on by default.
    bool on = true;
};

// Every option of run, filled by CLI11. Each optional left empty adds no override, so the world's
// own value stays.
struct RunOptions {
    std::string world;
    std::optional<std::string> controller;  // none: the line_follower beside linesim
    std::string out;
    std::optional<double> duration_s;
    std::optional<std::int64_t> seed;
    std::optional<double> camera_noise;
    std::optional<double> wheel_noise;
    std::optional<double> timeout_s;
    std::vector<std::string> settings;
    bool quiet = false;
    bool live = false;
    Criteria criteria;
    // The flag callbacks capture these switches by reference, so this vector must not grow or
    // shrink after add_run_command registers them.
    std::vector<OutputSwitch> outputs{
        {"replay", "replay", "the replay page"},
        {"top-view", "top_view", "the top view picture"},
        {"trajectory", "trajectory", "the path as CSV"},
        {"summary-json", "summary", "the figures as JSON"},
    };
};

// Finds the default file name of an output kind for the --no-X help text; an unknown key gives an
// empty name.
const char* default_file(const char* key) {
    for (const OutputKind& k : kOutputKinds) {
        if (std::string(k.key) == key) {
            return k.file;
        }
    }
    return "";
}

constexpr int kTimedOut = 124;                           // as timeout(1)
// Only this much of the end of the controller's stderr file is read, both for the import hint and
// for the summary printed at the end.
constexpr std::size_t kStderrShown = 64 * 1024;          // [bytes] of the controller's stderr shown
constexpr const char* kHiddenSummary = ".summary.json";  // with --no-summary-json

// run/latest names the newest run that passed, relative so the tree can move. A run/latest
// that is not a link (a folder someone made) is left alone, with a line saying so.
void point_latest_at(const std::string& folder) {
    // lstat examines run/latest itself rather than its target. A missing run/latest passes this
    // check and gets a new link.
    struct stat st {};
    if (lstat("run/latest", &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr,
                     "linesim: run/latest is not a link; left as it is (remove it to "
                     "have it point at the newest run)\n");
        return;
    }
    // Only the folder's last component is linked, so "run/abc" gives a link to "abc", which
    // resolves relative to run/.
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    // The link is made under a temporary name and renamed over run/latest, so the switch happens
    // in one step. A temporary left by an earlier run is removed first.
    unlink("run/latest.tmp");
    if (symlink(name.c_str(), "run/latest.tmp") != 0 ||
        std::rename("run/latest.tmp", "run/latest") != 0) {
        std::fprintf(stderr, "linesim: run/latest could not be updated (%s)\n",
                     std::strerror(errno));
    }
}

// Declared ahead of its definition because verdict_line, defined before it, uses it.
std::string shown_number(double v);

// For a Python controller that could not import a module: one line saying which Python the
// linesim module was built for (its file name says: linesim.cpython-311-...so), found beside
// linesim in a build folder or under an install's lib/python3/dist-packages. "" when the
// controller's stderr shows no failed import.
std::string python_import_hint(const std::string& stderr_tail, const std::string& interpreter) {
    // Only the last failed import in the tail is reported, using rfind.
    const std::string marker = "ModuleNotFoundError: No module named '";
    const std::size_t at = stderr_tail.rfind(marker);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + marker.size();
    // The module name runs to the next quote; with no closing quote, find gives npos and substr
    // takes the rest of the tail.
    const std::string module = stderr_tail.substr(from, stderr_tail.find('\'', from) - from);
    std::string built_for;
    // Searches a build folder's python/ beside the binary and an install's
    // lib/python3/dist-packages; a folder that cannot be opened is skipped through ec.
    for (const std::string& dir :
         {executable_dir() + "/python", executable_dir() + "/../lib/python3/dist-packages"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            // The first linesim.cpython- file found wins. The characters from 16 up to the next
            // '-' are the tag, so linesim.cpython-311-x86_64.so gives 311, shown as CPython 3.11.
            if (built_for.empty() && name.rfind("linesim.cpython-", 0) == 0) {
                const std::string tag = name.substr(16, name.find('-', 16) - 16);  // "311"
                built_for = "CPython " + tag.substr(0, 1) + "." + tag.substr(1) + " (" +
                            std::filesystem::weakly_canonical(e.path(), ec).string() + ")";
            }
        }
    }
    return interpreter + " cannot import " + sim::printable(module, 80) +
           (built_for.empty() ? std::string("; the linesim module was not found beside linesim")
                              : "; the linesim module here is built for " + built_for +
                                    ": start the controller with that Python, with NumPy "
                                    "installed for it if the controller uses it");
}

// One line that says whether the run went as a line follower's should, and if not, what to
// look at: the things a status 0 does not tell.
std::string verdict_line(const RunSummary& s) {
    // Each note is a reason to look at a run that may still have exited 0. Uncounted laps are
    // among them, because the fine verdict quotes a lap count.
    std::vector<std::string> notes;
    if (s.end_reason != "duration") {
        notes.push_back("ended before its duration (" + s.end_reason + ")");
    }
    if (s.left_floor) {
        notes.push_back("the robot left the floor");
    }
    if (s.started_off_line) {
        notes.push_back("it started off the line");
    }
    if (s.line_lost_s > 0) {
        notes.push_back("the line was out of view for " + shown_number(s.line_lost_s) + " s");
    }
    if (!s.laps_counted) {
        notes.push_back("laps were not counted (the robot did not start on a closed line)");
    }
    if (notes.empty()) {
        // For example, 2 laps and no notes give "verdict: fine: the line in view all the time, 2
        // laps completed".
        return "verdict: fine: the line in view all the time, " + std::to_string(s.laps_completed) +
               (s.laps_completed == 1 ? " lap" : " laps") + " completed";
    }
    std::string line = "verdict: look at this run: ";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        line += (i > 0 ? "; " : "") + notes[i];
    }
    return line;
}

std::string shown_number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// %.17g keeps enough digits that the override text reads back as the same double. shown_number's
// %g keeps only 6 significant digits.
std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

int run(RunOptions& o) {
    // Without WORLD, the world ROBOT_WORLD names, as for the controller run directly.
    const char* env_world = std::getenv(sim::kWorldEnv);
    // An explicit WORLD wins, and ROBOT_WORLD is used only when WORLD is empty. With neither, the
    // empty name goes on to find_world.
    const std::string world = !o.world.empty() || env_world == nullptr ? o.world : env_world;
    const WorldSource source = find_world(world, true);

    PlanRequest plan_request;
    plan_request.source = source;
    std::vector<WorldOverride>& overrides = plan_request.settings;
    // --set values are appended first, then the dedicated options, in this fixed order.
    for (const std::string& s : o.settings) {
        overrides.push_back(parse_override(s));
    }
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
    plan_request.name = source.name;
    // The run is judged from its summary, always written: without --summary-json to a
    // hidden file that is removed once read.
    bool summary_kept = false;
    // Each other output that is switched on is requested by its key; one that is off is simply not
    // listed.
    for (const OutputSwitch& sw : o.outputs) {
        if (std::string(sw.key) == "summary") {
            summary_kept = sw.on;
        } else if (sw.on) {
            plan_request.outputs.push_back(sw.key);
        }
    }
    plan_request.outputs.push_back("summary");
    if (!summary_kept) {
        // With --no-summary-json, the summary still goes to the run folder under the hidden name,
        // and it is unlinked once the run is over.
        overrides.push_back({"output.summary", kHiddenSummary});
    }

    // Lists every override in order, for example "from NAME with duration=5 noise.seed=3", so the
    // world copy records how it was made.
    std::string header = "The world as run by linesim, from " + source.name;
    if (!overrides.empty()) {
        header += " with";
        for (const WorldOverride& w : overrides) {
            header += " " + w.key + "=" + w.value;
        }
    }
    header += ".\nRun it again with: linesim run <this file>";
    plan_request.header = header;
    plan_request.controller = o.controller.value_or("");
    // A --controller made only of whitespace is refused. An absent one is passed on empty, leaving
    // the choice of program to plan_run.
    if (o.controller && o.controller->find_first_not_of(" \t\n\r\v\f") == std::string::npos) {
        throw RunError("--controller: expected a program, got an empty command");
    }
    // A missing program is reported before any folder is made.
    RunPlan plan = plan_run(plan_request);
    const sim::WorldDesc& desc = plan.world;

    // Only a default folder under run/ takes part in run/latest. An --out folder is prepared and
    // then used as given.
    const bool default_folder = o.out.empty();
    std::string folder;
    if (default_folder) {
        folder = make_new_run_folder("run");
    } else {
        prepare_run_folder(o.out);
        folder = o.out;
    }

    plan.folder = folder;
    // The bar draws only when stderr is a terminal and --quiet is not given; the run calls update
    // with robot time through on_robot_time.
    ProgressBar bar(desc.duration_s, !o.quiet && isatty(STDERR_FILENO) == 1);
    RunWatch watch;
    watch.on_robot_time = [&bar](double t) { bar.update(t); };
    watch.stop_requested = StopOnSignals::flag();
    watch.timeout_s = o.timeout_s.value_or(0);
    RunOutcome outcome;
    int stop_signal = 0;
    {
        // Ctrl-C reaches the controller as well (same process group); a second one ends it at
        // once.
        const StopOnSignals stop;
        outcome = run_in_folder(plan, watch);
        // The flag is read before the block ends, while the StopOnSignals object still exists.
        stop_signal = *StopOnSignals::flag() > 0 ? StopOnSignals::last_signal() : 0;
    }
    // The progress line is cleared before any summary or error is printed, so nothing lands on top
    // of it.
    bar.finish();
    if (!summary_kept) {
        unlink((folder + "/" + plan.output("summary")).c_str());
    }

    // What went wrong, most telling first; the run passed when nothing did.
    std::vector<std::string> problems;
    int status = 0;
    // Every problem line is kept, but the status is that of the first problem recorded, so the
    // most telling one decides the exit code.
    const auto problem = [&](int s, const std::string& line) {
        problems.push_back(line);
        status = status == 0 ? s : status;
    };
    // Only the first of interrupted, timed out, controller failed or no summary applies; only a
    // run with a summary is judged further. For example, SIGINT gives 128 + 2 = 130.
    if (stop_signal != 0) {
        problem(128 + stop_signal, std::string("interrupted by ") +
                                       (stop_signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                       "; the run's files are in " + folder);
    } else if (outcome.timed_out) {
        problem(kTimedOut, "the run took longer than --timeout " + shown_number(watch.timeout_s) +
                               " s and was ended; its files are in " + folder);
    } else if (outcome.exit_status != 0) {
        // For a failed controller, the stderr tail is searched for a failed Python import, with
        // plan.command[0] named as the interpreter. The hint is listed before the failure line but
        // leaves the status to it.
        const std::string hint = python_import_hint(
            read_file_tail(folder + "/" + sim::kStderrFile, kStderrShown), plan.command[0]);
        if (!hint.empty()) {
            problems.push_back(hint);
        }
        problem(outcome.exit_status,
                std::string("the controller ") +
                    (outcome.signal != 0 ? "was ended by signal " : "failed with exit status ") +
                    std::to_string(outcome.signal != 0 ? outcome.signal : outcome.exit_status) +
                    "; its files are in " + folder);
    } else if (!outcome.summary) {
        // Status 4 marks a run whose files are missing or unreadable, as opposed to 3 for a run
        // that was judged and failed.
        problem(4, outcome.summary_error.empty()
                       ? "the world wrote no " +
                             (summary_kept ? plan.output("summary") : "summary") +
                             " (is the controller linked against the built-in world, and did it "
                             "step?)"
                       : outcome.summary_error);
    } else {
        const RunSummary& s = *outcome.summary;
        // A run that stopped before its duration fails with status 3 even when no criterion was
        // given.
        if (s.end_reason != "duration") {
            problem(3, "the run ended at " + shown_number(s.robot_time_s) + " s of " +
                           shown_number(desc.duration_s) + " s of robot time (end_reason " +
                           s.end_reason + "), so it did not pass");
        }
        for (const std::string& path : s.outputs_failed) {
            problem(4, "output " + path + " could not be written");
        }
        for (const std::string& line : unmet_criteria(o.criteria, s)) {
            problem(3, "unmet: " + line);
        }
    }

    const std::string world_summary = read_file_tail(folder + "/" + sim::kStderrFile, kStderrShown);
    // Statuses 3 and 4 come from a run that completed and was read. Any other non-zero status
    // means the run itself broke, so the raw stderr tail goes to stderr instead of the summary.
    const bool ran = status == 0 || status == 3 || status == 4;
    if (!ran) {
        std::fputs(world_summary.c_str(), stderr);
    } else if (!o.quiet) {
        // The world's line names where the world came from; add the copy it ran from.
        std::string shown = world_summary;
        if (!summary_kept) {  // the hidden summary is not one of the run's files
            const std::string line = std::string("summary: ") + kHiddenSummary + "\n";
            const std::size_t at = shown.find(line);
            if (at != std::string::npos) {
                shown.erase(at, line.size());
            }
        }
        // When the first line starts with "world: ", the path of the run folder's world copy is
        // inserted at its end, before the newline.
        const std::size_t eol = shown.find('\n');
        if (shown.rfind("world: ", 0) == 0 && eol != std::string::npos) {
            shown.insert(eol, " (as run: " + folder + "/" + sim::kWorldYamlFile + ")");
        }
        std::fputs(shown.c_str(), stdout);
        if (outcome.summary) {
            std::printf("%s\n", verdict_line(*outcome.summary).c_str());
        }
        std::printf("run: files in %s: %s", folder.c_str(), sim::kConsoleFile);
        // The Robot.m file and each output are listed only if their files exist in the folder.
        if (access((folder + "/" + sim::kRobotMFile).c_str(), F_OK) == 0) {
            std::printf(", %s (octave --persist %s)", sim::kRobotMFile, sim::kRobotMFile);
        }
        for (const auto& [key, file] : plan.outputs) {
            if (access((folder + "/" + file).c_str(), F_OK) == 0) {
                std::printf(", %s", file.c_str());
            }
        }
        std::printf("%s\n", default_folder && status == 0 ? "; run/latest points here" : "");
        std::fflush(stdout);
    }
    // Problems are printed to stderr after the summary, even with --quiet, so they are the last
    // lines shown.
    for (const std::string& line : problems) {
        std::fprintf(stderr, "linesim: %s\n", line.c_str());
    }
    // run/latest moves only for a default folder and a run with status 0.
    if (default_folder && status == 0) {
        point_latest_at(folder);
    }
    return status;
}

}  // namespace

// Options live in a shared RunOptions that the callback holds, so they outlive this function.
// status is written through main's reference.
void add_run_command(CLI::App& app, int& status) {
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
        ->check(number_in(0.001, 1e8));
    cmd->add_option("--seed", o->seed, "Noise seed")
        ->check(whole_in(0, std::numeric_limits<long long>::max()));
    cmd->add_option("--camera-noise", o->camera_noise,
                    "Camera noise: standard deviation per channel [0-255]")
        ->check(number_in(0, 255));
    cmd->add_option("--wheel-noise", o->wheel_noise,
                    "Wheel speed noise: relative standard deviation [0-1]")
        ->check(number_in(0, 1));
    cmd->add_option("--set", o->settings,
                    "Any world field, as key.path=value (e.g. camera.pitch=60, "
                    "lines[0].width=0.03); repeatable")
        // One value an occurrence, so that a WORLD after it is the world, not another setting.
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_option("--timeout", o->timeout_s,
                    "Wall-clock seconds after which the run is ended and fails (exit status 124)")
        ->check(number_in(0.001, 1e9));
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors and unmet criteria");
    cmd->add_flag("--live", o->live,
                  "Show the run in the browser while it runs: prints a URL on 127.0.0.1 (see "
                  "docs/studio.md); the run starts at real time");
    // Each switch gets --no-X and a hidden --X. The lambdas capture the switch inside o->outputs,
    // which the shared_ptr keeps alive.
    for (OutputSwitch& sw : o->outputs) {
        cmd->add_flag_callback(
            std::string("--no-") + sw.option, [&sw] { sw.on = false; },
            std::string("Do not write ") + sw.what + " (written by default to " +
                default_file(sw.key) + " unless the world names another file)");
        cmd->add_flag_callback(
               std::string("--") + sw.option, [&sw] { sw.on = true; }, "")
            ->group("");  // the default, accepted for scripts that say it
    }
    // Adds one option per kCriteria row, each writing into the bound slot with the same index.
    // Whole-number criteria accept 0 to 10^9; the others accept 0 to 10^12.
    for (std::size_t i = 0; i < kCriteria.size(); ++i) {
        const Criterion& c = kCriteria[i];
        cmd->add_option(c.option, o->criteria.bound[i], c.help)
            ->check(c.whole ? whole_in(0, 1000000000) : number_in(0, 1e12))
            ->type_name(c.whole ? "N" : "X")
            ->group("Criteria");
    }
    cmd->callback([o, &status]() {
        try {
            // --live hands the run to the studio server, passing only --out; otherwise run does
            // the whole run here.
            status = o->live ? studio::run_live(o->out) : run(*o);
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
