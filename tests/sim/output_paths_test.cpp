#include "sim/recorders/output_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace sim {
namespace {

// Output paths, each checked against the run folder's own files and the outputs read before
// it; "./" and "//" do not make another file.
struct OutputPathCase {
    const char* name;
    const char* path;
    std::vector<std::string> others;
    OutputPathProblem::Kind kind;
    std::size_t other;
};

const OutputPathCase kOutputPaths[] = {
    {"plain", "top.png", {}, OutputPathProblem::none, 0},
    {"in_a_folder", "folder/top.png", {"top.png"}, OutputPathProblem::none, 0},
    {"own_file_name_in_a_folder", "folder/Robot.m", {}, OutputPathProblem::none, 0},
    {"empty_path_parts", "folder/./top.png", {}, OutputPathProblem::none, 0},
    {"absolute", "/tmp/top.png", {}, OutputPathProblem::outside, 0},
    {"up_and_back", "folder/../top.png", {}, OutputPathProblem::outside, 0},
    {"only_dots", "./.", {}, OutputPathProblem::outside, 0},
    {"console", "console.txt", {}, OutputPathProblem::run_file, 0},
    {"summary_text", "./summary.txt", {}, OutputPathProblem::run_file, 0},
    {"same_as_the_second",
     "folder//run.html",
     {"a.png", "./folder/run.html"},
     OutputPathProblem::clash,
     1},
    // A place where permission bits would let root write, but nothing can be created.
    {"in_sys", "/sys/top.png", {}, OutputPathProblem::outside, 0},
};

class OutputPath : public ::testing::TestWithParam<OutputPathCase> {
  protected:
    void SetUp() override { std::filesystem::create_directory("folder"); }
    scratch::Dir dir_;
};

TEST_P(OutputPath, ProblemAsExpected) {
    const OutputPathCase& c = GetParam();
    const OutputPathProblem p = output_path_problem(c.path, c.others);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.other, c.other);
    // The check leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists("top.png"));
}

INSTANTIATE_TEST_SUITE_P(OutputPaths, OutputPath, ::testing::ValuesIn(kOutputPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// Root may write where the permission bits forbid it, so a check of the bits passes in /sys;
// creating a file there fails all the same, and the world says so when it loads, not after
// the run.
// An output that cannot be written: the world loads (loading writes nothing), and the run's
// check before its first step names the field and the reason. Paths start in the fixture's
// fresh working directory, the run folder.
struct UnwritableCase {
    const char* name;
    const char* yaml;
    const char* message;  // the whole stderr line, or its start
};

const UnwritableCase kUnwritable[] = {
    {"top_view_in_missing_folder", "output:\n  top_view: no/such/folder/top.png\n",
     "w.yaml: output.top_view: expected a PNG file that can be written, got "
     "\"no/such/folder/top.png\" (no/such/folder: No such file or directory)"},
    {"top_view_under_a_file", "output: {top_view: plain/top.png}\n",
     "w.yaml: output.top_view: expected a PNG file that can be written, got "
     "\"plain/top.png\" (plain is not a directory)"},
    {"top_view_is_a_folder", "output: {top_view: folder}\n",
     "w.yaml: output.top_view: expected a PNG file that can be written, got \"folder\" (not a "
     "regular file)"},
    {"top_view_is_a_fifo", "output: {top_view: ./fifo}\n",
     "w.yaml: output.top_view: expected a PNG file that can be written, got \"./fifo\" (not a "
     "regular file)"},
    {"replay_in_missing_folder", "output: {replay: no_such_folder/replay.html}\n",
     "w.yaml: output.replay: expected an HTML file that can be written, got "
     "\"no_such_folder/replay.html\" (no_such_folder: No such file or directory)"},
    {"summary_is_a_folder", "output: {summary: folder}\n",
     "w.yaml: output.summary: expected a JSON file that can be written, got \"folder\" (not a "
     "regular file)"},
    {"trajectory_without_a_name", "output: {trajectory: folder/}\n",
     "w.yaml: output.trajectory: expected a CSV file that can be written, got \"folder/\" (no "
     "file name)"},
};

class UnwritableOutput : public ::testing::TestWithParam<UnwritableCase> {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkfifo("fifo", 0600), 0);
        std::ofstream("plain") << "x";
        std::filesystem::create_directory("folder");
    }
    scratch::Dir dir_;
};

TEST_P(UnwritableOutput, LoadsThenFailsTheRunsCheck) {
    const WorldDesc w = parse_world(GetParam().yaml, "w.yaml", ".");
    std::string what = "no error";
    try {
        check_outputs_writable(w);
    } catch (const WorldFileError& e) {
        what = e.what();
    }
    EXPECT_EQ(what.substr(0, std::string(GetParam().message).size()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(OutputPaths, UnwritableOutput, ::testing::ValuesIn(kUnwritable),
                         [](const auto& info) { return std::string(info.param.name); });

// Loading a world with outputs touches nothing on disk; the run's check leaves the folder as it
// was too (a file it had to create to try is removed again).
TEST(OutputPaths, LoadingWritesNothingAndTheCheckLeavesNothing) {
    scratch::Dir dir;
    const WorldDesc w = parse_world(
        "output: {top_view: top.png, replay: r.html, summary: s.json, trajectory: t.csv}\n",
        "w.yaml", ".");
    EXPECT_TRUE(std::filesystem::is_empty("."));
    check_outputs_writable(w);
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

// Root may write where the permission bits forbid it, so a check of the bits passes in /sys;
// creating a file there fails all the same, and the run says so before its first step.
TEST(OutputPaths, AFolderThatTakesNoFilesFailsTheCheck) {
    const WorldDesc w = parse_world("output: {top_view: top.png}\n", "w.yaml", ".");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path("/sys");
    std::string what = "no error";
    try {
        check_outputs_writable(w);
    } catch (const WorldFileError& e) {
        what = e.what();
    }
    std::filesystem::current_path(previous);
    const std::string expected =
        "w.yaml: output.top_view: expected a PNG file that can be written, got \"top.png\" (";
    EXPECT_EQ(what.substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace sim
