// build/linesim as a user types it: option errors, settings reaching the world, world.yaml
// repeating a run, the criteria's and outputs' exit statuses, and the progress bar on a terminal
// only. Each test works in a scratch folder; the default controller is the line_follower next
// to linesim.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linesim/run/summary_json.hpp"
#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `linesim <args>` through the shell in the working directory.
Result linesim(const std::string& args) {
    const std::string cmd = std::string(LINESIM_EXE) + " " + args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = scratch::read_file("out.txt");
    r.err = scratch::read_file("err.txt");
    return r;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

void write(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path) << text;
    if (executable) {
        chmod(path.c_str(), 0755);
    }
}

struct UsageCase {
    const char* name;
    const char* args;
    const char* message;  // part of the one line on stderr
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// Exit status 2, one line that says what is wrong, and no run: no run folder is made.
TEST_P(UsageErrors, OneLineStatusTwoNoRun) {
    scratch::Dir dir;
    write("bad.yaml", "duration: 10\nfloor:\n  size: [1, wide]\n");
    std::system("mkdir -p full && touch full/x");
    const Result r = linesim(GetParam().args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line:\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists("run")) << "a run folder was made";
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, UsageErrors,
    testing::Values(
        UsageCase{"NoSubcommand", "", "subcommand"}, UsageCase{"UnknownSubcommand", "fly", "fly"},
        UsageCase{"UnknownOption", "run --bogus", "--bogus"},
        UsageCase{"DurationNotANumber", "run --duration abc", "--duration"},
        UsageCase{"DurationNegative", "run --duration -1", "--duration"},
        UsageCase{"SeedNotANumber", "run --seed x", "--seed"},
        UsageCase{"CameraNoiseTooLarge", "run --camera-noise 300",
                  "--camera-noise: expected a number from 0 to 255, got 300"},
        UsageCase{"WorldNameTypo", "run figure_eigth",
                  "figure_eigth: no such world file or world name; did you mean figure_eight?"},
        UsageCase{"SeedNegative", "run --seed -1",
                  "--seed: expected a whole number from 0, got -1"},
        UsageCase{"MissingWorld", "run missing.yaml", "missing.yaml: no such world file"},
        UsageCase{"WorldWithAMistake", "run bad.yaml", "bad.yaml:3: floor.size"},
        UsageCase{"SettingWithoutValue", "run --set noise.seed", "expected key=value"},
        UsageCase{"SettingUnknownField", "run --set camera.pich=60", "camera.pich"},
        UsageCase{"SettingOutOfRange", "run --set camera.pitch=500", "camera.pitch"},
        UsageCase{"RealismSettingOutOfRange", "run --set camera.vignetting=2",
                  "camera.vignetting: expected a fall from 0 to 1"},
        UsageCase{"MissingController", "run --controller ./no_such_controller",
                  "no_such_controller: no such file"},
        UsageCase{"ControllerNotInPath", "run --controller no_such_program_anywhere",
                  "no such program in PATH"},
        UsageCase{"EmptyController", "run --controller ''", "empty command"},
        UsageCase{"CheckMissingWorld", "check missing.yaml", "missing.yaml: no such world file"},
        UsageCase{"CheckWorldWithAMistake", "check bad.yaml", "bad.yaml:3: floor.size"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Worlds are found by name from the build folder too, and `linesim worlds` lists them.
TEST(Launcher, WorldsByName) {
    scratch::Dir dir;
    const Result list = linesim("worlds");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("figure_eight  "), std::string::npos) << list.out;
    const Result r = linesim("run figure_eight --duration 0.5 --quiet --out r");
    EXPECT_EQ(r.status, 0) << r.err;
}

// The text summary ends with a verdict that says what a status 0 does not.
struct VerdictCase {
    const char* name;
    const char* world;  // w.yaml; "" for the default world
    const char* verdict;
};

class Verdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, LastLineOfTheSummary) {
    scratch::Dir dir;
    write("w.yaml", GetParam().world);
    const Result r = linesim(std::string("run ") + (*GetParam().world ? "w.yaml" : "") +
                             " --duration 3 --out r");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\n") + GetParam().verdict + "\nrun: files in r"),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, Verdict,
    testing::Values(
        VerdictCase{"OnTheLine", "",
                    "verdict: fine: the line in view all the time, 0 laps completed"},
        VerdictCase{"NoLine", "duration: 3\n",
                    "verdict: look at this run: it started off the line; the line was out of view "
                    "for 3.008 s; laps were not counted (the robot did not start on a closed "
                    "line)"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(Launcher, OutFolderMustBeNewOrEmpty) {
    scratch::Dir dir;
    std::system("mkdir -p full && touch full/x");
    const Result r = linesim("run --out full --duration 0.1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("full: folder is not empty"), std::string::npos) << r.err;
    EXPECT_EQ(scratch::read_file("full/x"), "");
    EXPECT_FALSE(exists("full/world.yaml"));
}

TEST(Launcher, HelpAndVersionSucceed) {
    scratch::Dir dir;
    for (const char* args : {"--help", "run --help", "check --help", "--version"}) {
        const Result r = linesim(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_NE(r.out.find(std::string(args) == "--version" ? "linesim " : "Usage"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_NE(linesim("run --help").out.find("--require-laps"), std::string::npos);
}

// --duration and --seed end up in world.yaml and change the run as the world reads them.
TEST(Launcher, SeedAndDurationReachTheWorld) {
    scratch::Dir dir;
    ASSERT_EQ(linesim("run --quiet --out a --duration 2 --seed 5 --camera-noise 20").status, 0);
    ASSERT_EQ(linesim("run --quiet --out b --duration 2 --seed 5 --camera-noise 20").status, 0);
    ASSERT_EQ(linesim("run --quiet --out c --duration 2 --seed 6 --camera-noise 20").status, 0);
    const sim::WorldDesc w = sim::load_world_file("a/world.yaml");
    EXPECT_EQ(w.duration_s, 2.0);
    EXPECT_EQ(w.noise_seed, 5u);
    EXPECT_EQ(w.camera_noise, 20.0);
    // 2 s of 16 ms steps: the world ends the run at the step that reaches 2 s, the 125th.
    const linesim::RunSummary s = linesim::read_summary_json("a/summary.json");
    EXPECT_EQ(s.steps, 125);
    EXPECT_EQ(s.end_reason, "duration");
    // Named after the world the run came from, not the folder's copy of it.
    EXPECT_EQ(s.world, "<default world>");
    EXPECT_EQ(w.name, "<default world>");
    EXPECT_EQ(scratch::read_file("a/console.txt"), scratch::read_file("b/console.txt"));
    EXPECT_NE(scratch::read_file("a/console.txt"), scratch::read_file("c/console.txt"));
}

// The replay page says how its run was made: the controller as given, each setting as given
// (the named options as the fields they set), the folder; and the same folder run again from
// its world.yaml has no settings left to show.
TEST(Launcher, ReplayPageNamesControllerAndSettings) {
    scratch::Dir dir;
    ASSERT_EQ(linesim("run --quiet --duration 0.5 --seed 4 --set camera.pitch=60 --out a").status,
              0);
    const std::string page = scratch::read_file("a/replay.html");
    EXPECT_NE(page.find("\"controller\":\"line_follower\""), std::string::npos);
    EXPECT_NE(page.find("\"settings\":[\"camera.pitch=60\",\"duration=0.5\",\"noise.seed=4\"]"),
              std::string::npos);
    EXPECT_NE(page.find("\"folder\":\"" + std::filesystem::current_path().string() + "/a\""),
              std::string::npos);
    ASSERT_EQ(linesim("run --quiet a/world.yaml --out b").status, 0);
    EXPECT_NE(scratch::read_file("b/replay.html").find("\"settings\":[]"), std::string::npos);
}

// Each --set takes one value, so a world named after settings is the world, not a setting.
TEST(Launcher, WorldAfterSettingsIsTheWorld) {
    scratch::Dir dir;
    ASSERT_EQ(linesim("run --quiet --duration 0.5 --set camera.pitch=60 --set noise.camera=2 "
                      "figure_eight --out a")
                  .status,
              0);
    const std::string as_run = scratch::read_file("a/world.yaml");
    EXPECT_NE(as_run.find("name: figure_eight"), std::string::npos);
    EXPECT_NE(as_run.find("pitch: 60"), std::string::npos);
    EXPECT_NE(as_run.find("camera: 2"), std::string::npos);
}

// The folder's world.yaml, run again from anywhere, repeats the run byte for byte.
// Realism settings are world fields like any other: --set puts them in world.yaml, and check
// lists the effects in force (none in the default world).
TEST(Launcher, RealismSettingsReachTheWorldAndCheckListsThem) {
    scratch::Dir dir;
    ASSERT_EQ(linesim("run --quiet --out a --duration 1 --set camera.latency=0.05 "
                      "--set robot.wheel_scale=[1,0.97] --set robot.motor_time_constant=0.1")
                  .status,
              0);
    const sim::WorldDesc w = sim::load_world_file("a/world.yaml");
    EXPECT_EQ(w.camera_latency_s, 0.05);
    EXPECT_EQ(w.wheel_scale[1], 0.97);
    const Result r = linesim("check a/world.yaml");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("realism: robot.motor_time_constant 0.1 s, robot.wheel_scale [1, 0.97], "
                         "camera.latency 0.05 s\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(linesim("check").out.find("realism: none (ideal motors, grip and camera)\n"),
              std::string::npos);
}

TEST(Launcher, WorldYamlRepeatsTheRunByteForByte) {
    scratch::Dir dir;
    ASSERT_EQ(linesim("run --quiet " WORLDS_DIR "/figure_eight.yaml --duration 3 --seed 9 "
                      "--wheel-noise 0.05 --set camera.pitch=60")
                  .status,
              0);
    ASSERT_TRUE(exists("run/latest/world.yaml"));
    std::system("mkdir -p elsewhere");
    ASSERT_EQ(linesim("run --quiet run/latest/world.yaml --out elsewhere/again").status, 0);
    for (const char* file : {"console.txt", "Robot.m"}) {
        const std::string first = scratch::read_file(std::string("run/latest/") + file);
        EXPECT_FALSE(first.empty()) << file;
        EXPECT_EQ(first, scratch::read_file(std::string("elsewhere/again/") + file)) << file;
    }
    const linesim::RunSummary a = linesim::read_summary_json("run/latest/summary.json");
    const linesim::RunSummary b = linesim::read_summary_json("elsewhere/again/summary.json");
    EXPECT_EQ(a.distance_travelled_m, b.distance_travelled_m);
    EXPECT_EQ(a.mean_distance_mm, b.mean_distance_mm);
}

struct CriteriaRun {
    const char* name;
    const char* args;
    int status;
    std::vector<const char*> unmet;  // options named on the "unmet" lines
};

class Criteria : public testing::TestWithParam<CriteriaRun> {};

// 3 s of the default world: under a lap, mean distance about 1 mm, the line always in view.
TEST_P(Criteria, StatusAndUnmetLines) {
    scratch::Dir dir;
    const Result r = linesim(std::string("run --duration 3 ") + GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    for (const char* option : GetParam().unmet) {
        EXPECT_NE(r.err.find(std::string("linesim: unmet: ") + option), std::string::npos) << r.err;
    }
    if (GetParam().unmet.empty()) {
        EXPECT_EQ(r.err.find("unmet"), std::string::npos) << r.err;
    }
    EXPECT_NE(r.out.find("run: 188 steps"), std::string::npos) << r.out;  // the summary still shows
    EXPECT_EQ(r.out.find(".summary.json"), std::string::npos) << r.out;
    EXPECT_EQ(
        std::system("ls -a run/*/ 2>/dev/null | grep -q summary.json"),
        std::string(GetParam().args).find("--no-summary-json") == std::string::npos ? 0 : 256);
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, Criteria,
    testing::Values(
        CriteriaRun{"AllMet", "--require-laps 0 --max-mean-distance 5 --max-line-lost 0", 0, {}},
        CriteriaRun{"TooFewLaps", "--require-laps 1", 3, {"--require-laps 1"}},
        // The run is judged from its summary without leaving summary.json behind.
        CriteriaRun{
            "WithoutSummaryJson", "--require-laps 1 --no-summary-json", 3, {"--require-laps 1"}},
        CriteriaRun{"TooFar", "--max-mean-distance 0.01", 3, {"--max-mean-distance 0.01"}},
        CriteriaRun{"NoLapTimed", "--max-lap-time 60", 3, {"--max-lap-time 60"}},
        CriteriaRun{"TwoUnmet",
                    "--require-laps 2 --max-mean-distance 0.01 --max-line-lost 1",
                    3,
                    {"--require-laps 2", "--max-mean-distance 0.01"}}),
    [](const testing::TestParamInfo<CriteriaRun>& info) { return std::string(info.param.name); });

// Stand-in controllers (shell scripts) for what the world cannot be made to do on demand.
struct ControllerCase {
    const char* name;
    const char* script;
    int status;
    const char* message;
};

class Controllers : public testing::TestWithParam<ControllerCase> {};

TEST_P(Controllers, StatusPassedOn) {
    scratch::Dir dir;
    write("controller.sh", std::string("#!/bin/sh\n") + GetParam().script, true);
    const Result r = linesim("run --quiet --controller ./controller.sh --out r");
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_FALSE(exists("run/latest"));
}

const char* const kFailedOutputSummary =
    R"(cat > summary.json <<'E'
{"world": "w", "steps": 1, "robot_time_s": 0.016, "wall_time_s": 0, "end_reason": "duration",
 "distance_travelled_m": 0, "laps_counted": false, "laps_completed": 0, "lap_fraction": null,
 "lap_times_s": [], "best_lap_s": null, "first_lap_s": null,
 "mean_distance_mm": null, "max_distance_mm": null, "distance_to": "line_centre", "frames": 0,
 "line_lost_s": 0, "line_lost": false, "started_off_line": false, "left_floor": false,
 "outputs_failed": ["replay.html"]}
E
)";

INSTANTIATE_TEST_SUITE_P(
    Launcher, Controllers,
    testing::Values(
        ControllerCase{"OwnStatus", "echo broken >&2; exit 7\n", 7, "failed with exit status 7"},
        // A Python without the module (or NumPy): which Python the module is built for.
        ControllerCase{"PythonWithoutTheModule", "exec python3 -c 'import no_such_module_here'\n",
                       1, "cannot import no_such_module_here; the linesim module"},
        ControllerCase{"KilledBySignal", "kill -KILL $$\n", 128 + 9, "ended by signal 9"},
        ControllerCase{"NoSummaryJson", "exit 0\n", 4, "wrote no summary.json"},
        ControllerCase{"BrokenSummaryJson", "echo '{' > summary.json\n", 4,
                       "summary.json: not JSON"},
        ControllerCase{"OutputNotWritten", kFailedOutputSummary, 4,
                       "output replay.html could not be written"}),
    [](const testing::TestParamInfo<ControllerCase>& info) {
        return std::string(info.param.name);
    });

// The outputs go to the files the world as run names: its own file names, or those a setting
// gives, are kept; summary.json is read from wherever the world wrote it.
struct OutputFileCase {
    const char* name;
    const char* world;  // w.yaml
    const char* args;
    const char* written;  // in the run folder
    const char* absent;
};

class OutputFiles : public testing::TestWithParam<OutputFileCase> {};

TEST_P(OutputFiles, NamedByTheWorldAsRun) {
    scratch::Dir dir;
    write("w.yaml", GetParam().world);
    const Result r =
        linesim(std::string("run w.yaml --quiet --duration 0.5 --out r ") + GetParam().args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(std::string("r/") + GetParam().written)) << r.err;
    EXPECT_FALSE(exists(std::string("r/") + GetParam().absent));
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, OutputFiles,
    testing::Values(OutputFileCase{"WorldNamesItsSummary", "output: {summary: stats.json}\n",
                                   "--max-line-lost 1000", "stats.json", "summary.json"},
                    OutputFileCase{"SettingNamesTheReplay", "", "--set output.replay=mine.html",
                                   "mine.html", "replay.html"},
                    OutputFileCase{"SwitchedOffThoughTheWorldNamesIt",
                                   "output: {top_view: view.png}\n", "--no-top-view",
                                   "summary.json", "view.png"}),
    [](const testing::TestParamInfo<OutputFileCase>& info) {
        return std::string(info.param.name);
    });

// Runs that did not pass exit non-zero with one line saying why, and leave run/latest at the
// newest run that did. Stand-in controllers: one that never steps, one whose summary says it
// stopped stepping after 3 steps, one that ignores SIGTERM and never ends.
struct NotPassedCase {
    const char* name;
    const char* args;
    int status;
    const char* message;
};

class NotPassed : public testing::TestWithParam<NotPassedCase> {};

const char* const kStoppedEarly = R"(#!/bin/sh
cat > summary.json <<'E'
{"world": "w", "steps": 3, "robot_time_s": 0.048, "wall_time_s": 0, "end_reason": "controller",
 "distance_travelled_m": 0, "laps_counted": false, "laps_completed": 0, "lap_fraction": null,
 "mean_distance_mm": null, "max_distance_mm": null, "distance_to": "line_centre", "frames": 3,
 "line_lost_s": 0, "line_lost": false, "started_off_line": false, "left_floor": false,
 "outputs_failed": []}
E
)";

TEST_P(NotPassed, StatusOneLineLatestUnchanged) {
    scratch::Dir dir;
    write("early.sh", kStoppedEarly, true);
    write("hang.sh", "#!/bin/sh\ntrap '' TERM INT\nexec sleep 30\n", true);
    ASSERT_EQ(linesim("run --quiet --duration 0.1").status, 0);
    char before[PATH_MAX] = {};
    ASSERT_GT(readlink("run/latest", before, sizeof before - 1), 0);
    const Result r = linesim(std::string("run --quiet --duration 0.1 ") + GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    char after[PATH_MAX] = {};
    ASSERT_GT(readlink("run/latest", after, sizeof after - 1), 0);
    EXPECT_STREQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, NotPassed,
    testing::Values(
        NotPassedCase{"NeverSteps", "--controller /bin/true", 4, "wrote no summary"},
        NotPassedCase{"NeverStepsNoSummaryJson", "--no-summary-json --controller /bin/true", 4,
                      "wrote no summary"},
        NotPassedCase{"StoppedStepping", "--controller ./early.sh", 3,
                      "ended at 0.048 s of 0.1 s of robot time (end_reason controller)"},
        NotPassedCase{"HangsPastTimeout", "--timeout 0.5 --controller ./hang.sh", 124,
                      "longer than --timeout 0.5 s"}),
    [](const testing::TestParamInfo<NotPassedCase>& info) { return std::string(info.param.name); });

// A signal to linesim while it waits: the launcher exits 128 + N and run/latest stays; a
// controller that ignores SIGTERM is ended by the second signal instead of hanging linesim;
// a killed launcher takes its controller with it.
struct SignalCase {
    const char* name;
    const char* controller;  // "" for line_follower
    const char* signals;     // shell commands after linesim started, $pid its process
    int status;
};

class Signals : public testing::TestWithParam<SignalCase> {};

TEST_P(Signals, EndTheRunAndTheLauncher) {
    scratch::Dir dir;
    write("hang.sh", "#!/bin/sh\ntrap '' TERM INT\nexec sleep 30\n", true);
    ASSERT_EQ(linesim("run --quiet --duration 0.1").status, 0);
    char before[PATH_MAX] = {};
    ASSERT_GT(readlink("run/latest", before, sizeof before - 1), 0);
    const std::string controller =
        *GetParam().controller != '\0' ? std::string(" --controller ") + GetParam().controller : "";
    // A watchdog kills a launcher that still hangs after 20 s (status 137, not the one expected).
    const std::string script =
        std::string(LINESIM_EXE) +
        " run --quiet --no-replay --no-top-view --no-trajectory --duration 100000" + controller +
        " 2>err.txt & pid=$!\n" +
        "(sleep 20; kill -KILL $pid) 2>/dev/null & watchdog=$!\nsleep 1\n" +
        "child=$(cat /proc/$pid/task/*/children | tr -d ' ')\n" + GetParam().signals +
        "\nwait $pid\necho $? > status.txt\nkill $watchdog\nsleep 1\n" +
        "if kill -0 $child 2>/dev/null && ! grep -q '^State:.*Z' "
        "/proc/$child/status; then echo alive > child.txt; fi\n";
    write("signals.sh", script);
    ASSERT_EQ(std::system("sh signals.sh"), 0);
    EXPECT_EQ(scratch::read_file("status.txt"), std::to_string(GetParam().status) + "\n")
        << scratch::read_file("err.txt");
    EXPECT_FALSE(exists("child.txt")) << "the controller outlived linesim";
    char after[PATH_MAX] = {};
    ASSERT_GT(readlink("run/latest", after, sizeof after - 1), 0);
    EXPECT_STREQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, Signals,
    testing::Values(SignalCase{"Interrupt", "", "kill -INT $pid", 130},
                    SignalCase{"Terminate", "", "kill -TERM $pid", 143},
                    SignalCase{"HungControllerTwoSignals", "./hang.sh",
                               "kill -INT $pid; sleep 0.3; kill -INT $pid", 130},
                    SignalCase{"LauncherKilled", "", "kill -KILL $pid", 128 + 9}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A script named relative to where linesim is typed is still found from the run folder, where
// the controller starts; words that name nothing here reach it unchanged.
TEST(Launcher, ControllerArgumentsNamedFromHere) {
    scratch::Dir dir;
    write("args.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\nexec \"$(cat \"$1\")\"\n", true);
    write("program.txt", LINE_FOLLOWER_EXE);
    const Result r = linesim("run --quiet --controller './args.sh program.txt --flag' --out r");
    EXPECT_EQ(r.status, 0) << r.err;
    char here[PATH_MAX];
    ASSERT_NE(realpath(".", here), nullptr);
    EXPECT_EQ(scratch::read_file("r/args.txt"), std::string(here) + "/program.txt\n--flag\n");
}

// A run of a few seconds of wall time (a large camera): a progress line on a terminal, nothing
// of it when stderr is a file.
TEST(Launcher, ProgressBarOnATerminalOnly) {
    scratch::Dir dir;
    const std::string slow = " --duration 8 --set camera.width=1600 --set camera.height=1200";
    const Result plain = linesim("run --out plain" + slow);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    // script(1) gives the command a terminal and copies what it writes to out.txt.
    const std::string cmd = "script -qec \"" + std::string(LINESIM_EXE) + " run --out tty" + slow +
                            "\" /dev/null > out.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string tty = scratch::read_file("out.txt");
    EXPECT_NE(tty.find("x real time"), std::string::npos) << tty;
    EXPECT_NE(tty.find(" s left"), std::string::npos) << tty;
    EXPECT_NE(tty.find("\r\033[K"), std::string::npos) << "the line is not cleared";
    EXPECT_EQ(scratch::read_file("plain/console.txt"), scratch::read_file("tty/console.txt"));
}

}  // namespace

namespace {

// The lines of `text` that are world warnings, the world's name (as the run or check calls it)
// replaced by W.
std::string warnings_in(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("world: warning: ", 0) != 0) {
            continue;
        }
        const std::size_t at = line.find(name);
        if (at != std::string::npos) {
            out.append(line, 0, at);
            out += 'W';
            out.append(line, at + name.size());
        } else {
            out += line;
        }
        out += '\n';
    }
    return out;
}

struct WarningCase {
    const char* name;
    const char* world;  // the world file's text
    int warnings;       // lines expected
};

class CheckWarnings : public ::testing::TestWithParam<WarningCase> {};

// linesim check gives the warnings a run of the same world gives, word for word.
TEST_P(CheckWarnings, SameAsTheRun) {
    scratch::Dir dir;
    write("w.yaml", std::string(GetParam().world) + "duration: 0.2\n");
    const Result check = linesim("check w.yaml");
    ASSERT_EQ(check.status, 0) << check.err;
    const Result run = linesim("run w.yaml --out r -q");
    const std::string from_check = warnings_in(check.err, "w.yaml");
    // The run's warnings, as its summary.txt keeps them.
    EXPECT_EQ(warnings_in(scratch::read_file("r/summary.txt"),
                          std::filesystem::absolute("r/world.yaml").string()),
              from_check)
        << run.err;
    EXPECT_EQ(std::count(from_check.begin(), from_check.end(), '\n'), GetParam().warnings)
        << from_check;
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, CheckWarnings,
    ::testing::Values(WarningCase{"fine",
                                  "lines:\n  - segments:\n      - {straight: 1.0, color: [255, 0, "
                                  "0]}\nrobot: {start: {x: 0.0, z: 0.0, heading: 0}}\n",
                                  0},
                      WarningCase{
                          "grey_line_started_off_it",
                          "lines:\n  - segments:\n      - {straight: 1.0, color: [128, 128, 128]}\n"
                          "robot: {start: {x: 0.5, z: 0.4, heading: 0}}\n",
                          2},
                      WarningCase{"no_line", "lines: []\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
