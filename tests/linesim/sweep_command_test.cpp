// `linesim sweep` and `linesim tracks` as a user runs them: the real launcher starting the real
// controller, in a scratch folder.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out, err;
};

// Runs `linesim ARGS` in the current folder.
Result linesim(const std::string& args) {
    const std::string cmd =
        std::string(LINESIM) + " " + args + " > stdout.txt 2> stderr.txt < /dev/null";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, scratch::read_file("stdout.txt"),
            scratch::read_file("stderr.txt")};
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

int lines_in(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// 2 worlds x 2 seeds x 2 camera noises, 3 s each.
const std::string kEightRuns = std::string("worlds: [default, ") + WORLDS_DIR +
                               "/figure_eight.yaml]\n"
                               "seeds: [1, 2]\n"
                               "settings:\n  noise.camera: [0, 10]\n  duration: 3\n"
                               "replay: false\n";

TEST(SweepCommand, SameResultsWhateverTheJobsAndAfterAnInterruption) {
    scratch::Dir dir;
    write("s.yaml", kEightRuns);
    const Result one = linesim("sweep s.yaml --out a -j 1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("sweep s: 8 of 8 runs done, 8 passed, 0 failed"), std::string::npos)
        << one.out;
    const Result two = linesim("sweep s.yaml --out b -j 2");
    ASSERT_EQ(two.status, 0) << two.err;
    const std::string results = scratch::read_file("a/results.csv");
    EXPECT_EQ(lines_in(results), 1 + 8);
    EXPECT_EQ(scratch::read_file("b/results.csv"), results);
    EXPECT_TRUE(fs::is_regular_file("a/runs/0005-figure_eight-seed1-noise.camera=10/world.yaml"));
    EXPECT_TRUE(fs::is_regular_file("a/report.html"));

    // As if stopped after 5 runs: the last 3 rows never written. A rerun runs those 3 only
    // (a mark left in a finished run's folder survives) and gives the same results.csv.
    std::string shard = scratch::read_file("b/shards/local.csv");
    for (int i = 0; i < 3; ++i) {
        shard.erase(shard.rfind('\n', shard.size() - 2) + 1);
    }
    write("b/shards/local.csv", shard);
    fs::remove("b/results.csv");
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator("b/runs")) {
        write((e.path() / "mark").string(), "x");
    }
    const Result resumed = linesim("sweep s.yaml --out b -j 2");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("5 of 8 runs already done"), std::string::npos) << resumed.err;
    EXPECT_EQ(scratch::read_file("b/results.csv"), results);
    int marked = 0;
    for (const auto& e : fs::directory_iterator("b/runs")) {
        marked += fs::exists(e.path() / "mark");
    }
    EXPECT_EQ(marked, 5);

    // --collect rebuilds the same file from the shards.
    fs::remove("b/results.csv");
    EXPECT_EQ(linesim("sweep --collect b").status, 0);
    EXPECT_EQ(scratch::read_file("b/results.csv"), results);
}

TEST(SweepCommand, KeepFailedKeepsOnlyTheFoldersOfRunsThatFailed) {
    scratch::Dir dir;
    // A lap of the default world takes about 43 s: 3 s runs fail the requirement, 50 s pass.
    write("s.yaml",
          "settings: {duration: [3, 50]}\nrequire: {laps: 1}\nkeep: failed\nreplay: false\n");
    const Result r = linesim("sweep s.yaml --out o");
    EXPECT_EQ(r.status, 3) << r.err;  // some runs failed
    EXPECT_TRUE(fs::is_directory("o/runs/0000-default-duration=3"));
    EXPECT_FALSE(fs::exists("o/runs/0001-default-duration=50"));
    const std::string results = scratch::read_file("o/results.csv");
    EXPECT_NE(results.find(",false,--require-laps 1: 0 laps completed,"), std::string::npos)
        << results;
    // --keep all on the command line wins over the file.
    const Result all = linesim("sweep s.yaml --out p --keep all");
    EXPECT_EQ(all.status, 3);
    EXPECT_TRUE(fs::is_directory("p/runs/0001-default-duration=50"));
}

TEST(SweepCommand, BrokenCasesBecomeFailedRowsAndTheSweepGoesOn) {
    scratch::Dir dir;
    write("s.yaml",
          "settings: {duration: 1}\n"
          "cases:\n"
          "  - {controller: 'false'}\n"               // exits 1, writes nothing
          "  - {controller: ./missing-controller}\n"  // cannot be started
          "  - {}\n");                                // fine
    const Result r = linesim("sweep s.yaml --out o");
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string results = scratch::read_file("o/results.csv");
    ASSERT_EQ(lines_in(results), 1 + 4) << results;
    std::vector<std::string> rows;
    std::istringstream in(results);
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    EXPECT_NE(rows[2].find(",1,false,exit status 1; no summary.json"), std::string::npos)
        << rows[2];
    EXPECT_NE(rows[3].find("missing-controller"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find(",0,true,,"), std::string::npos) << rows[4];
    // No failure names the run folder: another folder gives the same file.
    EXPECT_EQ(rows[3].find("/o/runs/"), std::string::npos) << rows[3];
    EXPECT_EQ(linesim("sweep s.yaml --out elsewhere/o2").status, 3);
    EXPECT_EQ(scratch::read_file("elsewhere/o2/results.csv"), results);
}

// A controller's script argument starts from the sweep file's folder, as its worlds do, so
// `sh ctl.sh` finds its script though every run starts in its own run folder.
TEST(SweepCommand, ControllerScriptsStartFromTheSweepFile) {
    scratch::Dir dir;
    fs::create_directories("cfg");
    write("cfg/ctl.sh", std::string("exec ") + LINE_FOLLOWER + "\n");
    write("cfg/s.yaml", "controllers: ['sh ctl.sh']\nsettings: {duration: 0.5}\nreplay: false\n");
    const Result r = linesim("sweep cfg/s.yaml --out o");
    EXPECT_EQ(r.status, 0) << r.err << scratch::read_file("o/results.csv");
}

// A sweep file named "...yaml" gets a folder of its own under run/sweeps, not run/ itself.
TEST(SweepCommand, DotsOnlyNameGetsItsOwnFolder) {
    scratch::Dir dir;
    write("...yaml", "settings: {duration: 0.5}\nreplay: false\n");
    EXPECT_EQ(linesim("sweep ...yaml").status, 0);
    EXPECT_TRUE(fs::is_regular_file("run/sweeps/sweep../results.csv"));
    EXPECT_FALSE(fs::exists("run/results.csv"));
}

// While one sweep runs in a folder a second one there is refused with one line, and the first
// one's results are whole.
TEST(SweepCommand, ASecondSweepInTheSameFolderIsRefused) {
    scratch::Dir dir;
    write("slow.sh", std::string("sleep 2\nexec ") + LINE_FOLLOWER + "\n");
    write("s.yaml", "controllers: ['sh slow.sh']\nsettings: {duration: 0.5}\nreplay: false\n");
    ASSERT_EQ(std::system((std::string(LINESIM) +
                           " sweep s.yaml --out o -q > first.txt 2>&1 & echo $! > pid.txt")
                              .c_str()),
              0);
    std::system("sleep 1");
    const Result r = linesim("sweep s.yaml --out o");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("in use by another linesim sweep"), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    std::system("while kill -0 $(cat pid.txt) 2>/dev/null; do sleep 0.1; done");
    EXPECT_EQ(linesim("sweep --collect o").status, 0) << scratch::read_file("first.txt");
}

// A setting value with a newline is one field of one row: the run counts, and a rerun has
// nothing left to do.
TEST(SweepCommand, ValuesWithNewlinesReadBackAsOneRow) {
    scratch::Dir dir;
    write("s.yaml",
          "settings: {name: [\"first line\\nsecond, \\\"quoted\\\"\"], duration: 0.5}\n"
          "replay: false\n");
    ASSERT_EQ(linesim("sweep s.yaml --out o").status, 0);
    const std::string results = scratch::read_file("o/results.csv");
    EXPECT_NE(results.find("\"first line\nsecond, \"\"quoted\"\"\""), std::string::npos) << results;
    const Result again = linesim("sweep s.yaml --out o");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(scratch::read_file("o/results.csv"), results);
}

// When the sweep's own writes fail (here the runs folder cannot be made: a file is in its way,
// as a full disk would refuse it), no run is recorded as failed: the sweep stops with one line,
// and once the folder can be written the same command completes it, byte for byte as a sweep
// that never failed.
TEST(SweepCommand, ItsOwnWritesFailingLoseNothing) {
    scratch::Dir dir;
    write("s.yaml", "seeds: [1, 2, 3]\nsettings: {duration: 0.5}\nreplay: false\n");
    ASSERT_EQ(linesim("sweep s.yaml --out ref -q").status, 0);
    ASSERT_EQ(linesim("sweep s.yaml --out o --slurm -q").status, 0);  // the folder, no runs
    write("o/runs", "in the way\n");
    const Result r = linesim("sweep s.yaml --out o");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("o/runs"), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    fs::remove("o/runs");
    const Result again = linesim("sweep s.yaml --out o -q");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(scratch::read_file("o/results.csv"), scratch::read_file("ref/results.csv"));
}

// A world file edited between a sweep and its rerun is noticed, not mixed into one results.csv.
TEST(SweepCommand, AWorldEditedSinceTheSweepBeganIsRefused) {
    scratch::Dir dir;
    write("w.yaml", "duration: 0.5\n");
    write("s.yaml", "worlds: [w.yaml]\nseeds: [1, 2]\nreplay: false\n");
    ASSERT_EQ(linesim("sweep s.yaml --out o").status, 0);
    write("w.yaml", "duration: 0.6\n");
    const Result r = linesim("sweep s.yaml --out o");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("w.yaml changed since the sweep in o began"), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
}

// The batch script holds the sweep folder's path quoted, and hands each task the options of its
// runs given with --slurm (--scratch made absolute, --keep, --timeout); a path with a line
// break, which would start a line of its own (a shell command, an #SBATCH option), is refused
// before anything is made.
TEST(SweepCommand, SlurmScriptHoldsOddPathsSafely) {
    scratch::Dir dir;
    write("s.yaml", "settings: {duration: 0.5}\n");
    for (const char* args : {"--out \"$(printf 'a\\ntouch pwned')\"",
                             "--out a --scratch \"$(printf 's\\ntouch pwned')\""}) {
        const Result bad = linesim(std::string("sweep s.yaml --slurm ") + args);
        EXPECT_EQ(bad.status, 2) << args << bad.err;
        EXPECT_NE(bad.err.find("line break"), std::string::npos) << bad.err;
        EXPECT_EQ(lines_in(bad.err), 1) << bad.err;
        EXPECT_EQ(std::system("ls | grep -q '^a$'"), 256) << "a folder was made: " << args;
    }

    ASSERT_EQ(linesim("sweep s.yaml --slurm --out \"it's a folder\"").status, 0);
    const std::string script = scratch::read_file("it's a folder/slurm/sweep.sbatch");
    const std::string here = fs::current_path().string();
    EXPECT_NE(script.find("#SBATCH --output=\"" + here + "/it's a folder/slurm/chunk-%a.log\"\n"),
              std::string::npos)
        << script;
    EXPECT_NE(
        script.find(" sweep --out '" + here +
                    "/it'\\''s a folder' --chunk-size 100 --run-chunk \"$SLURM_ARRAY_TASK_ID\"\n"),
        std::string::npos)
        << script;

    ASSERT_EQ(linesim("sweep s.yaml --slurm --out o --scratch \"node's \\$TMPDIR\" --keep failed "
                      "--timeout 12.5")
                  .status,
              0);
    EXPECT_NE(scratch::read_file("o/slurm/sweep.sbatch")
                  .find(" --run-chunk \"$SLURM_ARRAY_TASK_ID\" '--scratch' '" + here +
                        "/node'\\''s $TMPDIR' '--keep' 'failed' '--timeout' '12.5'\n"),
              std::string::npos)
        << scratch::read_file("o/slurm/sweep.sbatch");
}

// sbatch options a cluster needs go into the script as #SBATCH lines, one option a line.
TEST(SweepCommand, SbatchOptionsBecomeScriptLines) {
    scratch::Dir dir;
    write("s.yaml", "settings: {duration: 0.5}\n");
    const Result r = linesim(
        "sweep s.yaml --slurm --out o --sbatch-option --partition=debug "
        "--sbatch-option=--time=0:10:00");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 run to do in 1 array task of up to 100 runs"), std::string::npos)
        << r.out;
    const std::string script = scratch::read_file("o/slurm/sweep.sbatch");
    EXPECT_NE(script.find("#SBATCH --partition=debug\n#SBATCH --time=0:10:00\n"), std::string::npos)
        << script;
    const Result bad =
        linesim("sweep s.yaml --slurm --out o2 --sbatch-option \"$(printf -- '--a\\necho x')\"");
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_NE(bad.err.find("one sbatch option on one line"), std::string::npos) << bad.err;
}

// Counts a user reads, in words: singular for one (the array task's line, the batch script's
// chunk, the closing summary, the runs still to do).
struct CountCase {
    const char* name;
    const char* sweep_file;                   // written as s.yaml
    std::vector<std::string> commands;        // run in turn; the last one's output is read
    std::vector<std::string> words;           // in the last command's stdout and stderr
    std::vector<std::string> script_words{};  // in o/slurm/sweep.sbatch
};

class CountWords : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountWords, SingularForOne) {
    scratch::Dir dir;
    const CountCase& c = GetParam();
    write("s.yaml", c.sweep_file);
    Result r{};
    for (const std::string& command : c.commands) {
        r = linesim(command);
    }
    for (const std::string& w : c.words) {
        EXPECT_NE((r.out + r.err).find(w), std::string::npos) << w << "\n" << r.out << r.err;
    }
    for (const std::string& w : c.script_words) {
        EXPECT_NE(scratch::read_file("o/slurm/sweep.sbatch").find(w), std::string::npos) << w;
    }
}

const char* const kOneRun = "settings: {duration: 0.5}\nreplay: false\n";
const char* const kTwoRuns = "seeds: [1, 2]\nsettings: {duration: 0.5}\nreplay: false\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CountWords,
    ::testing::Values(
        CountCase{"chunk_of_one",
                  kOneRun,
                  {"sweep s.yaml --slurm --out o --chunk-size 1",
                   "sweep --out o --run-chunk 0 --chunk-size 1"},
                  {"chunk 0: 1 run, 0 failed, "},
                  {"one array task per chunk of 1 run.\n"}},
        CountCase{"chunk_of_two",
                  kTwoRuns,
                  {"sweep s.yaml --slurm --out o --chunk-size 2",
                   "sweep --out o --run-chunk 0 --chunk-size 2"},
                  {"chunk 0: 2 runs, 0 failed, "},
                  {"one array task per chunk of 2 runs.\n"}},
        CountCase{"one_run_done", kOneRun, {"sweep s.yaml --out o"}, {"s: 1 of 1 run done"}},
        CountCase{
            "one_run_to_do",
            kOneRun,
            {"sweep s.yaml --slurm --out o", "sweep --collect o"},
            {"0 of 1 run done", "1 run has no result yet; run the same command again to run it "}},
        CountCase{"two_runs_to_do",
                  kTwoRuns,
                  {"sweep s.yaml --slurm --out o", "sweep --collect o"},
                  {"0 of 2 runs done",
                   "2 runs have no result yet; run the same command again to run them "}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    const char* sweep_file;  // written as s.yaml when not null
    const char* args;
    int status;
    const char* message;
};

class SweepUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SweepUsage, OneLineSaysWhatToDo) {
    scratch::Dir dir;
    const UsageCase& c = GetParam();
    if (c.sweep_file != nullptr) {
        write("s.yaml", c.sweep_file);
    }
    write("other.yaml", "settings: {duration: 1}\nreplay: false\n");
    ASSERT_EQ(linesim("sweep other.yaml --out taken -q").status, 0);
    const std::string results = scratch::read_file("taken/results.csv");
    const Result r = linesim(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    // Nothing of the sweep already there is lost.
    EXPECT_EQ(scratch::read_file("taken/results.csv"), results);
    EXPECT_FALSE(fs::is_empty("taken/runs"));
    EXPECT_FALSE(fs::exists("x"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepUsage,
    ::testing::Values(
        UsageCase{"bad_sweep_file", "settings: {noise.camera: []}", "sweep s.yaml", 2,
                  "s.yaml:1: settings: noise.camera: an empty list of values"},
        // The whole sweep is checked before its first run: no case runs to fail alike.
        UsageCase{"setting_typo", "settings: {camera.pich: [30, 60]}", "sweep s.yaml --out t", 2,
                  "setting camera.pich=30 on world default: <default world> with the settings "
                  "given: camera.pich: unknown field"},
        UsageCase{"setting_out_of_range", "settings: {camera.pitch: [60, 200]}",
                  "sweep s.yaml --out t", 2, "setting camera.pitch=200 on world default"},
        UsageCase{"setting_past_a_list", "cases: [{settings: {'lines[9].width': 0.03}}]",
                  "sweep s.yaml --out t", 2, "lines[9]"},
        UsageCase{"no_sweep_file", nullptr, "sweep none.yaml", 2, "none.yaml: no such sweep file"},
        UsageCase{"submit_without_slurm", "{}", "sweep s.yaml --submit", 2,
                  "--submit goes with --slurm"},
        UsageCase{"folder_of_another_sweep", "{}", "sweep s.yaml --out taken", 2,
                  "holds the runs of another sweep file"},
        UsageCase{"collect_not_a_sweep", nullptr, "sweep --collect .", 2, "not a sweep folder"},
        UsageCase{"folder_not_a_sweep", "{}", "sweep s.yaml --out taken/runs", 2,
                  "taken/runs: folder is not empty and holds no sweep"},
        UsageCase{"file_not_a_folder", "{}", "sweep s.yaml --out taken/results.csv", 2,
                  "exists and is not a folder"},
        UsageCase{"bad_keep", "{}", "sweep s.yaml --keep some", 2, "--keep"},
        UsageCase{"tracks_bad_radius", nullptr, "tracks --count 2 --min-radius 0", 2,
                  "--min-radius must lie in"},
        UsageCase{"tracks_no_count", nullptr, "tracks", 2, "--count"},
        UsageCase{"tracks_unknown_rules", nullptr, "tracks --count 2 --rules relay", 2,
                  "--rules: no rule set relay; expected one of time-trial, sprint, rescue"},
        UsageCase{"tracks_rules_and_shape", nullptr,
                  "tracks --count 2 --rules sprint --min-radius 0.2", 2,
                  "--rules sprint sets the track's shape; drop --min-radius"},
        UsageCase{"check_unknown_rules", nullptr, "check --rules relay", 2,
                  "--rules: no rule set relay"},
        // Every track written loads; options that cannot give one are refused, nothing written.
        UsageCase{"tracks_lap_speed_tiny", nullptr, "tracks --count 1 --lap-speed 1e-300 --out x",
                  2, "--lap-speed must lie in"},
        UsageCase{"tracks_too_long_to_load", nullptr,
                  "tracks --count 1 --min-length 60 --max-length 80 --out x", 2,
                  "do not load as worlds (x/track-0000.yaml:5: floor.texel"},
        UsageCase{"tracks_max_radius_below_min", nullptr,
                  "tracks --count 1 --min-radius 0.5 --max-radius 0.2 --out x", 2,
                  "--max-radius must lie between --min-radius and 100 m"},
        UsageCase{"tracks_negative_seed", nullptr, "tracks --count 1 --seed -1 --out x", 2,
                  "--seed: expected a whole number from 0, got -1"},
        UsageCase{"tracks_folder_not_empty", nullptr, "tracks --count 1 --out taken", 2,
                  "taken: folder is not empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SweepCommand, SlurmWithoutSubmitWritesTheScriptAndCollectSaysWhatIsMissing) {
    scratch::Dir dir;
    write("s.yaml", "seeds: {from: 1, count: 5}\nsettings: {duration: 1}\nreplay: false\n");
    const Result r = linesim("sweep s.yaml --out o --slurm --chunk-size 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 runs to do in 3 array tasks of up to 2 runs"), std::string::npos)
        << r.out;
    const std::string script = scratch::read_file("o/slurm/sweep.sbatch");
    EXPECT_NE(script.find("#SBATCH --array=0-2\n"), std::string::npos) << script;

    // What one array task does, here: chunk 1 holds cases 2 and 3.
    const Result task = linesim("sweep --out o --chunk-size 2 --run-chunk 1");
    ASSERT_EQ(task.status, 0) << task.err;
    EXPECT_EQ(lines_in(scratch::read_file("o/shards/chunk-1.csv")), 2);
    const Result partial = linesim("sweep --collect o");
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("3 runs have no result yet"), std::string::npos) << partial.err;
    EXPECT_NE(partial.out.find("2 of 5 runs done"), std::string::npos) << partial.out;
    EXPECT_EQ(linesim("sweep --out o --chunk-size 2 --run-chunk 3").status, 2);

    // A rerun with --slurm submits only the chunks still to do.
    ASSERT_EQ(linesim("sweep s.yaml --out o --slurm --chunk-size 2").status, 0);
    EXPECT_NE(scratch::read_file("o/slurm/sweep.sbatch").find("#SBATCH --array=0,2\n"),
              std::string::npos);
}

TEST(TracksCommand, WritesTheTracksItSays) {
    scratch::Dir dir;
    const Result r = linesim("tracks --count 3 --seed 9 --out t");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "tracks: wrote 3 tracks to t (track-0000.yaml .. track-0002.yaml)\n");
    EXPECT_TRUE(fs::is_regular_file("t/track-0002.yaml"));
    // Each is a world the controller runs in: a sweep over them passes a lap requirement.
    write("s.yaml", "worlds: [t/*.yaml]\nrequire: {laps: 1}\nreplay: false\n");
    const Result s = linesim("sweep s.yaml --out o");
    EXPECT_EQ(s.status, 0) << s.err << s.out;
}

// Tracks of a rule set pass `check --rules` with it (status 0); a world that breaks it lists
// each violation and exits with status 3. The commands of docs/tracks.md, as written there.
TEST(TracksCommand, RulesGeneratedAndChecked) {
    scratch::Dir dir;
    const Result made = linesim("tracks --rules time-trial --count 100 --out tt");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "tracks: wrote 100 tracks to tt (track-0000.yaml .. track-0099.yaml)\n");
    const Result ok = linesim("check --rules time-trial tt/track-0000.yaml");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("\nrules time-trial: no violation\n"), std::string::npos) << ok.out;
    EXPECT_NE(scratch::read_file("tt/track-0000.yaml").find("    markers:\n      - {at: "),
              std::string::npos);
    const Result bad = linesim("check --rules sprint " WORLDS_DIR "/figure_eight.yaml");
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.out.find("\nrules sprint: 1 violation\n  lines[0] at 2.014 m (x 0.000, z 0.000): "
                           "crossings: the line crosses itself (at 90 deg), where no crossings "
                           "are allowed\n"),
              std::string::npos)
        << bad.out;
    ASSERT_EQ(linesim("tracks --rules rescue --count 2 --out r").status, 0);
    EXPECT_EQ(linesim("check --rules rescue r/track-0001.yaml").status, 0);
    EXPECT_NE(scratch::read_file("r/track-0001.yaml").find("{corner: "), std::string::npos);
}

}  // namespace

namespace {

// Two worlds, two seeds, replay pages kept: each of the worst runs links a page comparing it
// with the best run of its own world (never of the other world), and the best runs link none.
TEST(SweepCommand, ReportComparesWorstRunsWithTheBestOfTheirWorld) {
    scratch::Dir dir;
    write("s.yaml", std::string("worlds: [default, ") + WORLDS_DIR +
                        "/figure_eight.yaml]\nseeds: [1, 2]\nsettings: {duration: 1, "
                        "noise.camera: 20}\nreplay: true\nkeep: all\n");
    const Result r = linesim("sweep s.yaml --out out -j 2");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = scratch::read_file("out/report.html");
    int links = 0;
    for (const auto& entry : fs::directory_iterator("out/compare")) {
        const std::string name = entry.path().stem().string();
        const std::string page = scratch::read_file(entry.path().string());
        // B is the linked run; A the best of the same world.
        EXPECT_NE(page.find("/out/runs/" + name + "\",\"divergence\""), std::string::npos) << name;
        const bool eight = name.find("figure_eight") != std::string::npos;
        const std::size_t a = page.find("\"a_folder\":\"");
        ASSERT_NE(a, std::string::npos) << name;
        EXPECT_EQ(page.find("figure_eight", a) < page.find("\"b_folder\"", a), eight) << name;
        EXPECT_NE(report.find("<a href=\"compare/" + name + ".html\">compare with the best run"),
                  std::string::npos)
            << name;
        ++links;
    }
    EXPECT_EQ(links, 2);  // four runs, one best in each world
}

}  // namespace

namespace {

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        names.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uintmax_t bytes_in(const std::vector<std::string>& paths) {
    std::uintmax_t n = 0;
    for (const std::string& p : paths) {
        n += fs::is_regular_file(p) ? fs::file_size(p) : 0;
    }
    return n;
}

// The scratch folder on the sweep's own file system (a rename) or on another (/dev/shm, a
// tmpfs: copied, then removed).
struct ScratchCase {
    std::string name, root;
};

class SweepScratch : public ::testing::TestWithParam<ScratchCase> {};

// Runs happen in the scratch folder; the sweep's folder receives only the folder it keeps (the
// failed run's, whole), the rows, results.csv and report.html, and the closing line says how
// many bytes that was.
TEST_P(SweepScratch, OnlyKeptFoldersAndRowsReachTheSweepsFolder) {
    scratch::Dir dir;
    std::string root = GetParam().root;
    if (root.empty()) {
        root = dir.path() + "/scratch";
        fs::create_directories(root);
    } else if (!fs::is_directory(root)) {
        GTEST_SKIP() << root << " missing";
    }
    const std::string mine = root + "/" + fs::path(dir.path()).filename().string();
    fs::create_directories(mine);
    write("fail.sh", std::string(LINE_FOLLOWER) + "\nexit 3\n");
    write("s.yaml",
          "seeds: [1, 2, 3]\nsettings: {duration: 0.5}\nkeep: failed\n"
          "cases:\n  - {controller: 'sh fail.sh'}\n");
    const Result r = linesim("sweep s.yaml --out o -j 2 --scratch " + mine);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(entries(mine), std::vector<std::string>{});
    const std::string failed = "runs/0003-default-sh-fail.sh";
    const std::vector<std::string> want = {".lock",
                                           "report.html",
                                           "results.csv",
                                           "runs",
                                           failed,
                                           failed + "/Robot.m",
                                           failed + "/console.txt",
                                           failed + "/replay.html",  // a failed run keeps its page
                                           failed + "/summary.json",
                                           failed + "/summary.txt",
                                           failed + "/world.yaml",
                                           "shards",
                                           "shards/local.csv",
                                           "sweep-origin.txt",
                                           "sweep.yaml"};  // no world file: no sweep-worlds.txt
    EXPECT_EQ(entries("o"), want);
    // The bytes the sweep wrote into o: everything there but what froze the sweep before it ran.
    std::vector<std::string> written;
    for (const std::string& e : entries("o")) {
        if (e.starts_with("runs/") || e.starts_with("shards/") || e.ends_with(".html") ||
            e == "results.csv") {
            written.push_back("o/" + e);
        }
    }
    const double bytes = static_cast<double>(bytes_in(written));
    const std::size_t at = r.out.find("sweep: ");
    const std::size_t line = r.out.find(" written to o (", at);
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::string figure =
        r.out.substr(r.out.rfind("sweep: ", line) + 7, line - r.out.rfind("sweep: ", line) - 7);
    const double scale = figure.ends_with(" MB") ? 1e6 : figure.ends_with(" KB") ? 1e3 : 1;
    EXPECT_NEAR(std::stod(figure) * scale, bytes, bytes * 0.06) << figure;
}

INSTANTIATE_TEST_SUITE_P(Where, SweepScratch,
                         ::testing::Values(ScratchCase{"same_file_system", ""},
                                           ScratchCase{"other_file_system", "/dev/shm"}),
                         [](const auto& info) { return info.param.name; });

// A sweep interrupted while runs are going on leaves nothing of them in its folder or in the
// scratch folder, and the same command then completes it.
TEST(SweepCommand, AnInterruptedSweepLeavesNoHalfFolder) {
    scratch::Dir dir;
    fs::create_directories("scr");
    write("slow.sh", std::string("sleep 30\nexec ") + LINE_FOLLOWER + "\n");
    write("s.yaml", "controllers: ['sh slow.sh']\nseeds: [1, 2]\nsettings: {duration: 0.5}\n");
    ASSERT_EQ(std::system((std::string(LINESIM) +
                           " sweep s.yaml --out o -j 2 --scratch scr -q > first.txt 2>&1 & "
                           "echo $! > pid.txt")
                              .c_str()),
              0);
    // Until both runs are going on in the scratch folder.
    for (int i = 0; i < 100 && entries("scr").size() < 3; ++i) {
        std::system("sleep 0.1");
    }
    ASSERT_GE(entries("scr").size(), 3u);
    std::system(
        "kill -INT $(cat pid.txt); while kill -0 $(cat pid.txt) 2>/dev/null; do sleep "
        "0.1; done");
    EXPECT_EQ(entries("scr"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists("o/runs")) << scratch::read_file("first.txt");
    EXPECT_EQ(scratch::read_file("o/shards/local.csv").find('\n'), std::string::npos);
    write("slow.sh", std::string("exec ") + LINE_FOLLOWER + "\n");
    const Result again = linesim("sweep s.yaml --out o -q --scratch scr");
    EXPECT_EQ(again.status, 0) << again.err;
}

// By default a kept folder holds its replay page only when the run failed or is among the few
// passing runs farthest from the line.
TEST(SweepCommand, ReplayPagesOfFailedRunsAndTheWorstFewOnly) {
    scratch::Dir dir;
    write("fail.sh", std::string(LINE_FOLLOWER) + "\nexit 3\n");
    write("s.yaml",
          "seeds: [1, 2, 3, 4, 5, 6, 7, 8]\nsettings: {duration: 1, noise.camera: 20}\n"
          "keep: all\ncases:\n  - {controller: 'sh fail.sh'}\n");
    const Result r = linesim("sweep s.yaml --out o -j 2");
    ASSERT_EQ(r.status, 3) << r.err;
    std::istringstream in(scratch::read_file("o/results.csv"));
    std::string header;
    std::getline(in, header);
    int column = 0;
    for (std::size_t at = 0; at < header.find(",max_distance_mm,"); at = header.find(',', at) + 1) {
        ++column;
    }
    std::vector<std::pair<double, std::string>> passing;  // max distance, case
    for (std::string row; std::getline(in, row);) {
        std::vector<std::string> f;
        std::istringstream fields(row);
        for (std::string v; std::getline(fields, v, ',');) {
            f.push_back(v);
        }
        const bool has_page = fs::exists("o/runs/" + f[1] + "/replay.html");
        if (f[1] == "0008-default-sh-fail.sh") {
            EXPECT_TRUE(has_page);  // failed
        } else {
            passing.emplace_back(std::stod(f[static_cast<std::size_t>(column)]), f[1]);
        }
    }
    ASSERT_EQ(passing.size(), 8u);
    std::sort(passing.rbegin(), passing.rend());
    for (std::size_t i = 0; i < passing.size(); ++i) {
        EXPECT_EQ(fs::exists("o/runs/" + passing[i].second + "/replay.html"), i < 5)
            << passing[i].second;
        EXPECT_TRUE(fs::exists("o/runs/" + passing[i].second + "/summary.json"));
    }
}

}  // namespace
