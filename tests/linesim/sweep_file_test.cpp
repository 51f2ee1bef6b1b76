/*
 * Checks how expand_sweep turns a sweep file's text into its cases and how it rejects bad files.
 * The SweepFile fixture fills a scratch folder with world files and a link that points at itself.
 * Its expand helper passes each text with the file name s.yaml, the scratch folder as the base for
 * relative paths, tracks as the folder for generated tracks, and a default controller. The tests
 * read back case names, worlds, seeds, settings, controllers and sweep-wide options from the
 * returned Sweep. The error suite checks that each message holds a fragment, starts with s.yaml
 * and fits on one line.
 */
#include "linesim/sweep/sweep_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// Passed as the default controller; the cases expect it wherever no controller is given and where
// the list names line_follower.
constexpr const char* kController = "/opt/bin/line_follower";

// A scratch folder with a few world files, a sweep file's base.
class SweepFile : public ::testing::Test {
  protected:
    // These paths are relative, while expand resolves worlds against dir_.path(); the expected
    // world paths assume both name the same folder. dir_ is built with the fixture, before SetUp
    // runs.
    void SetUp() override {
        fs::create_directories("worlds");
        for (const char* name : {"b.yaml", "a.yaml", "c.txt"}) {
            std::ofstream(std::string("worlds/") + name) << "duration: 1\n";
        }
        fs::create_directories("loops");
        // Resolving this link fails with too many levels of links; one error case reaches it
        // through a glob and one names it directly.
        fs::create_symlink("self.yaml", "loops/self.yaml");  // a link to itself
    }
    // Every test and error case goes through here, so every error message starts with s.yaml, and
    // a sweep with no name: field is named s after that file.
    Sweep expand(const std::string& text) {
        return expand_sweep(text, "s.yaml", dir_.path(), "tracks", kController);
    }
    scratch::Dir dir_;
};

// Lists the case names in order, so a whole expansion can be compared as one vector.
std::vector<std::string> names(const Sweep& s) {
    std::vector<std::string> out;
    for (const Case& c : s.cases) {
        out.push_back(c.name);
    }
    return out;
}

// Worlds vary slowest, then seeds, then settings, with the last listed setting fastest. A name
// holds the index padded to four digits, the world file's stem or default, the seed, and each
// setting that takes more than one value.
TEST_F(SweepFile, ProductRunsWorldsThenSeedsThenSettingsLastFastest) {
    const Sweep s = expand(R"(
worlds: [default, worlds/*.yaml]
seeds: [1, 2]
settings:
  noise.camera: [0, 5.0]
  camera.pitch: 60
)");
    // 3 worlds (a and b sorted, c.txt not matched) x 2 seeds x 2 camera noises; camera.pitch
    // has one value, so it is set but not named.
    const std::vector<std::string> expected = {
        "0000-default-seed1-noise.camera=0", "0001-default-seed1-noise.camera=5.0",
        "0002-default-seed2-noise.camera=0", "0003-default-seed2-noise.camera=5.0",
        "0004-a-seed1-noise.camera=0",       "0005-a-seed1-noise.camera=5.0",
        "0006-a-seed2-noise.camera=0",       "0007-a-seed2-noise.camera=5.0",
        "0008-b-seed1-noise.camera=0",       "0009-b-seed1-noise.camera=5.0",
        "0010-b-seed2-noise.camera=0",       "0011-b-seed2-noise.camera=5.0"};
    EXPECT_EQ(names(s), expected);
    EXPECT_EQ(s.setting_columns, (std::vector<std::string>{"noise.camera", "camera.pitch"}));
    // Case 5 is world a (1 of 0..2), seed 1 (0 of 0..1) and noise 5.0 (1 of 0..1): 1*4 + 0*2 + 1 =
    // 5.
    const Case& c = s.cases[5];
    EXPECT_EQ(c.world, (fs::path(dir_.path()) / "worlds/a.yaml").string());
    EXPECT_EQ(c.world_label, "worlds/a.yaml");
    EXPECT_EQ(c.seed, "1");
    // settings holds every column in setting_columns order, camera.pitch included, even though the
    // name leaves it out.
    ASSERT_EQ(c.settings.size(), 2u);
    EXPECT_EQ(c.settings[0].value, "5.0");  // as written, not reformatted
    EXPECT_EQ(c.settings[1].value, "60");
    EXPECT_EQ(c.controller, kController);
    EXPECT_EQ(s.cases[0].world, "");  // the built-in world
    EXPECT_EQ(s.name, "s");
    // With 12 cases every run is kept, and with no replay field the replays default to
    // failed_and_worst.
    EXPECT_EQ(s.keep_policy(), Keep::all);
    EXPECT_EQ(s.replays, linesim::Replays::failed_and_worst);
}

// The product gives 2 tracks times 3 controllers, and the two cases listed under cases: are
// appended after it.
TEST_F(SweepFile, ControllersTracksAndExplicitCases) {
    const std::string text = R"(
name: mixed
worlds:
  - tracks: {count: 2, seed: 5}
controllers: [line_follower, bin/other --fast, python3 ctl.py]
cases:
  - {world: worlds/a.yaml, seed: 9, settings: {duration: 10, 'lines[0].width': 0.03}}
  - {controller: python3 x.py}
require: {laps: 1, mean_distance_mm: 5}
replay: false
keep: failed
)";
    const Sweep s = expand(text);
    ASSERT_EQ(s.cases.size(), 2u * 3u + 2u);
    // Controller names drop the command's folder and turn spaces into dashes, so bin/other --fast
    // becomes other---fast.
    EXPECT_EQ(s.cases[0].name, "0000-track-0000-line_follower");
    EXPECT_EQ(s.cases[1].name, "0001-track-0000-other---fast");
    EXPECT_EQ(s.cases[2].name, "0002-track-0000-python3-ctl.py");
    // A first word holding a slash is resolved against the base folder, and the arguments are kept
    // as written.
    EXPECT_EQ(s.cases[1].controller, (fs::path(dir_.path()) / "bin/other").string() + " --fast");
    EXPECT_EQ(s.cases[2].controller, "python3 ctl.py");  // found in PATH when run
    // Each generated track is labelled under the tracks folder by generator seed and number, and
    // its world is a file written there.
    EXPECT_EQ(s.cases[3].world_label, "tracks/seed-5/track-0001");
    EXPECT_TRUE(fs::is_regular_file(s.cases[3].world));
    // An explicit case's name lists all its settings, with the brackets in a key turned into
    // underscores.
    EXPECT_EQ(s.cases[6].name, "0006-a-seed9-duration=10-lines_0_.width=0.03");
    EXPECT_EQ(s.cases[6].controller, kController);  // the first controller
    // An explicit case with no world runs the built-in one, labelled default.
    EXPECT_EQ(s.cases[7].name, "0007-default-python3-x.py");
    EXPECT_EQ(s.setting_columns, (std::vector<std::string>{"duration", "lines[0].width"}));
    // bound has one slot per requirement: laps first, mean_distance_mm second; a requirement not
    // given tests false.
    EXPECT_EQ(s.require.bound[0], 1.0);
    EXPECT_EQ(s.require.bound[1], 5.0);
    EXPECT_FALSE(s.require.bound[2]);
    EXPECT_EQ(s.replays, linesim::Replays::none);
    EXPECT_EQ(s.keep_policy(), Keep::failed);
    // Expanding again gives the same cases and leaves the generated tracks as they were.
    const auto before = scratch::read_file(s.cases[0].world);
    EXPECT_EQ(names(expand(text)), names(s));
    EXPECT_EQ(scratch::read_file(s.cases[0].world), before);
}

TEST_F(SweepFile, LargeSweepsKeepOnlyFailedRunsUnlessTold) {
    // The cut is at 1000 cases. Up to it every run is kept, and above it only failed runs are,
    // unless keep: says otherwise.
    EXPECT_EQ(expand("seeds: {from: 1, count: 1000}").keep_policy(), Keep::all);
    EXPECT_EQ(expand("seeds: {from: 1, count: 1001}").keep_policy(), Keep::failed);
    EXPECT_EQ(expand("seeds: {from: 1, count: 1001}\nkeep: all").keep_policy(), Keep::all);
    const Sweep s = expand("seeds: {from: 7, count: 10001}");
    // The index width grows to fit the last index. 10001 cases end at 10000, five digits, so the
    // first case is padded to 00000 as well.
    EXPECT_EQ(s.cases.back().name, "10000-default-seed10007");
    EXPECT_EQ(s.cases.front().name, "00000-default-seed7");
}

// Cases are made on demand: the largest sweep accepted expands at once, in the memory of its
// lists, and its last case is named as the product says.
TEST_F(SweepFile, TenMillionCasesExpandInBoundedMemory) {
    // With seeds from 0, index 1234567 has seed 1234567. The last index, 9999999, has seven
    // digits, so names here are padded to seven.
    const Sweep s = expand("seeds: {from: 0, count: 10000000}\n");
    ASSERT_EQ(s.cases.size(), 10000000u);
    EXPECT_EQ(s.cases.back().name, "9999999-default-seed9999999");
    EXPECT_EQ(s.cases[1234567].seed, "1234567");
    EXPECT_EQ(s.cases[1234567].index, 1234567);
}

// A sweep refused for its size writes none of its generated tracks.
TEST_F(SweepFile, RefusedSweepWritesNoTracks) {
    // 1000 tracks times 100000 seeds is 100,000,000 cases, over the limit, so the size check has
    // to come before any track is written into tracks.
    EXPECT_THROW(expand("worlds: [{tracks: {count: 1000}}]\nseeds: {from: 0, count: 100000}\n"),
                 SweepFileError);
    EXPECT_FALSE(fs::exists("tracks"));
}

// One rejected sweep file: the test's name, its text, and a fragment its message must hold.
struct BadSweep {
    const char* name;
    const char* yaml;
    const char* message;  // part of the one-line error
};

class SweepFileErrors : public SweepFile, public ::testing::WithParamInterface<BadSweep> {};

TEST_P(SweepFileErrors, NameTheLineAndWhatToDo) {
    try {
        expand(GetParam().yaml);
        FAIL() << "no error";
    } catch (const SweepFileError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
        // rfind from position 0 can only match at the start, so this checks a prefix.
        EXPECT_EQ(what.rfind("s.yaml", 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepFileErrors,
    ::testing::Values(
        BadSweep{"not_yaml", "worlds: [a", "not YAML"},
        BadSweep{"not_a_mapping", "- a\n- b", "expected a mapping"},
        BadSweep{"unknown_field", "world: [default]",
                 "s.yaml:1: world: unknown field; expected one of name, worlds"},
        BadSweep{"empty_worlds", "worlds: []", "worlds: expected a list"},
        BadSweep{"missing_world", "worlds:\n  - worlds/none.yaml",
                 "s.yaml:2: worlds: worlds/none.yaml is not a file"},
        BadSweep{"glob_matches_nothing", "worlds: [worlds/*.json]", "matches no file"},
        BadSweep{"glob_through_a_link_loop", "worlds: [loops/*.yaml]",
                 "loops/self.yaml (Too many levels of symbolic links)"},
        BadSweep{"link_loop", "worlds: [loops/self.yaml]", "is not a file"},
        BadSweep{"bad_timeout", "timeout: 0",
                 "timeout: expected a number from 0.001 to 1e+09, got \"0\""},
        BadSweep{"tracks_without_count", "worlds: [{tracks: {seed: 1}}]",
                 "s.yaml:1: tracks.count: expected a value, got no such field"},
        BadSweep{"tracks_bad_option", "worlds: [{tracks: {count: 1, min_radius: 0}}]",
                 "--min-radius"},
        BadSweep{"negative_seed", "seeds: [-1]",
                 "seeds: expected an integer from 0 to 9223372036854775807, got \"-1\""},
        BadSweep{"fraction_seed", "seeds: [1.5]", "seeds: expected an integer from 0"},
        BadSweep{"output_setting", "settings: {output.replay: [x.html]}",
                 "the sweep sets the outputs"},
        BadSweep{"seed_setting", "settings: {noise.seed: [1, 2]}", "give seeds with seeds:"},
        BadSweep{"bad_key", "settings: {'noise camera': [1]}", "is not a world field path"},
        BadSweep{"empty_values", "settings: {noise.camera: []}", "an empty list of values"},
        BadSweep{"empty_controller", "controllers: ['  ']", "an empty command line"},
        BadSweep{"bad_keep", "keep: some", "keep: expected all or failed"},
        BadSweep{"field_given_twice", "timeout: 5\ntimeout: 6", "s.yaml:2: timeout: given twice"},
        BadSweep{"list_for_text", "name: [a]", "s.yaml:1: name: expected a text, got a sequence"},
        BadSweep{"bad_replay", "replay: yes please", "replay: expected true, false or failed"},
        BadSweep{"bad_require", "require: {laps: -1}", "require.laps"},
        BadSweep{"too_many_runs",
                 "seeds: {from: 0, count: 1000000}\nsettings: {duration: [1, 2, 3, 4, 5, 6, 7, 8, "
                 "9, 10, 11]}",
                 "more than 10,000,000 runs"},
        BadSweep{"bad_name", "name: a/b", "name: use letters"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linesim
