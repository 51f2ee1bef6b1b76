/*
 * Checks how world text and world files are refused or accepted. Each refusal must be one
 * WorldFileError line giving the file name, the YAML line, the field path and what was expected,
 * and each accepted text must fill WorldDesc with the given or default values. Parameterised
 * tables feed parse_world and load_world_file, and fixtures that need files create them in SetUp
 * inside the directory their scratch::Dir member provides. Parse errors are matched by prefix and
 * checked for line breaks, while the oversized inputs and file path errors are matched whole.
 * Further tests check that aliases cannot multiply segments past the limit, the defaults of an
 * empty file, degree and colour conversion, and the compiled-in default world.
 */
#include "sim/world_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/track.hpp"
#include "tests/support/scratch.hpp"

namespace sim {
namespace {

// A world text the parser must refuse, and the start of the message it must throw, which begins
// with the file name and the 1-based YAML line of the offending node.
struct BadWorld {
    const char* name;
    const char* yaml;
    const char* message;  // the whole stderr line
};

// Each yaml is parsed as w.yaml with base folder ".", so relative image paths show as ./name.
// Worked limits: camera_too_large is 8192 x 8192 = 67108864 pixels against 16777216.
// floor_too_fine is 100 m / 0.001 m = 100000 texels a side and 1e10 in all, over both the 16384
// side limit and the 16777216 total.
const BadWorld kBadWorlds[] = {
    {"yaml_syntax", "floor: [1, 2\n", "w.yaml:2: YAML syntax: end of sequence flow not found"},
    {"unknown_top_field", "duration: 5\nflor: {}\n",
     "w.yaml:2: flor: unknown field; expected one of name, duration, floor, lines, robot, "
     "camera, display, tof, walls, lights, noise, output"},
    {"unknown_nested_field", "camera:\n  widht: 10\n",
     "w.yaml:2: camera.widht: unknown field; expected one of width, height, fov, mount_height, "
     "forward_offset, pitch"},
    {"wrong_type", "camera:\n  width: wide\n",
     "w.yaml:2: camera.width: expected an integer from 1 to 8192, got \"wide\""},
    {"fraction_for_integer", "camera: {height: 2.5}\n",
     "w.yaml:1: camera.height: expected an integer from 1 to 8192, got \"2.5\""},
    {"negative_size", "floor:\n  size: [-1, 2]\n",
     "w.yaml:2: floor.size: expected [a, b] of numbers above 0 and at most 10000, got \"-1\""},
    {"nan", "robot:\n  wheel_radius: .nan\n",
     "w.yaml:2: robot.wheel_radius: expected a number above 0 and at most 10000, got \".nan\""},
    // Huge values would make texel indices overflow and the summary's figures infinite.
    {"huge_radius", "robot: {wheel_radius: 1e300}\n",
     "w.yaml:1: robot.wheel_radius: expected a number above 0 and at most 10000, got \"1e300\""},
    {"huge_coordinate", "lines:\n  - start: {x: 1e300}\n    segments: [{straight: 1}]\n",
     "w.yaml:2: lines[0].start.x: expected a number from -10000 to 10000, got \"1e300\""},
    {"huge_floor", "floor: {size: [1e9, 1]}\n",
     "w.yaml:1: floor.size: expected [a, b] of numbers above 0 and at most 10000, got \"1e9\""},
    {"texel_too_small", "floor: {size: [0.001, 0.001], texel: 1e-9}\n",
     "w.yaml:1: floor.texel: expected a texel size from 0.0001 to 10 m, got \"1e-9\""},
    {"infinite_wall", "walls: [{from: [0, 0], to: [.inf, 0]}]\n",
     "w.yaml:1: walls[0].to: expected [a, b] of numbers from -10000 to 10000, got \".inf\""},
    {"camera_too_large", "camera: {width: 8192, height: 8192}\n",
     "w.yaml:1: camera: expected at most 16777216 pixels (width x height), got 67108864"},
    {"display_too_large", "display: {width: 8192, height: 8192}\n",
     "w.yaml:1: display: expected at most 16777216 pixels (width x height), got 67108864"},
    // A side of 0 is the camera's: 8192 x 4096 = 33554432.
    {"display_too_large_with_camera_side", "camera: {height: 4096}\ndisplay: {width: 8192}\n",
     "w.yaml:2: display: expected at most 16777216 pixels (width x height), got 33554432"},
    // Neither waits for a writer nor reads a device's endless data.
    {"image_is_a_fifo", "floor: {image: fifo}\n",
     "w.yaml:1: floor.image: expected a readable PNG file, could not read ./fifo (a device, "
     "pipe or socket, not a file)"},
    {"image_is_a_device", "floor: {image: /dev/zero}\n",
     "w.yaml:1: floor.image: expected a readable PNG file, could not read /dev/zero (a device, "
     "pipe or socket, not a file)"},
    {"missing_image", "floor:\n  image: nowhere.png\n",
     "w.yaml:2: floor.image: expected a readable PNG file, could not read ./nowhere.png"},
    {"arc_without_radius", "lines:\n  - segments:\n    - {arc: 90}\n",
     "w.yaml:3: lines[0].segments[0].radius: an arc needs a radius in m"},
    {"straight_and_arc", "lines:\n  - segments:\n    - {arc: 90, straight: 1, radius: 1}\n",
     "w.yaml:3: lines[0].segments[0]: expected exactly one of straight (length in m) or arc "
     "(angle in degrees, with radius)"},
    {"colour_out_of_range", "floor: {color: [300, 0, 0]}\n",
     "w.yaml:1: floor.color: expected [red, green, blue] with values 0 to 255, or one of red, "
     "yellow, blue, green, white, black, grey, got \"300\""},
    {"zero_duration", "duration: 0\n",
     "w.yaml:1: duration: expected a duration from 0.001 to 100000000 s, got \"0\""},
    {"floor_too_fine", "floor: {size: [100, 100], texel: 0.001}\n",
     "w.yaml:1: floor.texel: expected a texel size that keeps the floor within 16384 texels a "
     "side and 16777216 in all, got 10000000000.000000 texels"},
    // Outputs stay inside the run folder and leave its own files alone.
    {"top_view_absolute", "output: {top_view: /tmp/top.png}\n",
     "w.yaml:1: output.top_view: expected a file name relative to the run folder, without "
     "\"..\", got \"/tmp/top.png\""},
    {"top_view_up", "output: {top_view: folder/../../top.png}\n",
     "w.yaml:1: output.top_view: expected a file name relative to the run folder, without "
     "\"..\", got \"folder/../../top.png\""},
    {"top_view_is_robot_m", "output: {top_view: Robot.m}\n",
     "w.yaml:1: output.top_view: expected a file other than the run folder's own Robot.m, "
     "world.yaml, console.txt and summary.txt, got \"Robot.m\""},
    {"top_view_is_the_world", "output: {top_view: .//world.yaml}\n",
     "w.yaml:1: output.top_view: expected a file other than the run folder's own Robot.m, "
     "world.yaml, console.txt and summary.txt, got \".//world.yaml\""},
    {"empty_name", "name: \"\"\n",
     "w.yaml:1: name: expected a name of 1 to 200 bytes without control characters, got \"\""},
    {"name_with_a_line_end", "name: \"a\\nb\"\n",
     "w.yaml:1: name: expected a name of 1 to 200 bytes without control characters, got "
     "\"a\\nb\""},
    {"name_as_a_list", "name: [a]\n", "w.yaml:1: name: expected a text, got a sequence"},
    {"duplicate_top_field", "duration: 5\nfloor: {}\nduration: 6\n",
     "w.yaml:3: duration: given twice"},
    {"duplicate_nested_field", "robot:\n  start: {x: 1, z: 2, x: 3}\n",
     "w.yaml:2: robot.start.x: given twice"},
    // Values and keys from the file never make a second line or reach the terminal raw.
    {"control_characters_in_value", "duration: \"abc\\ndef\\e[31m\"\n",
     "w.yaml:1: duration: expected a number, got \"abc\\ndef\\x1b[31m\""},
    {"control_characters_in_key", "\"dur\\ration\\x7f\": 5\n",
     "w.yaml:1: dur\\ration\\x7f: unknown field; expected one of name, duration, floor, lines, "
     "robot, camera, display, tof, walls, lights, noise, output"},
    {"long_value",
     "duration: "
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxx\n",
     "w.yaml:1: duration: expected a number, got "
     "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (100 "
     "bytes)\""},
    {"second_document", "duration: 5\n---\nduration: 6\n",
     "w.yaml:2: expected one YAML document (one world) in the file, got a second one after ---"},
    {"nested_too_deep",
     "walls: "
     "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]"
     "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\n",
     "w.yaml:1: expected sequences and mappings nested at most 64 deep, got deeper"},
    {"not_a_mapping", "- 1\n- 2\n",
     "w.yaml:1: (whole file): expected a mapping with fields name, duration, floor, lines, "
     "robot, camera, display, tof, walls, lights, noise, output, got a sequence"},
};

// Runs each bad world in the directory its dir_ provides, with a FIFO named fifo, a regular file
// and a folder beside it, so relative paths such as fifo and folder/.. resolve to things of known
// type.
class BadWorldFile : public ::testing::TestWithParam<BadWorld> {
  protected:
    void SetUp() override {
        // The ASSERT stops the case here if the FIFO cannot be made, for instance when a file
        // named fifo already exists in that directory.
        ASSERT_EQ(mkfifo("fifo", 0600), 0);
        std::ofstream("plain") << "x";
        std::filesystem::create_directory("folder");
    }
    // Constructed with the fixture, before SetUp runs, so the files made in SetUp land in its
    // directory.
    scratch::Dir dir_;
};

TEST_P(BadWorldFile, OneLineNamesFileLineFieldAndExpectation) {
    try {
        // Reaching the next line means nothing was thrown, which fails the case.
        parse_world(GetParam().yaml, "w.yaml", ".");
        FAIL() << "no error";
    } catch (const WorldFileError& e) {
        const std::string what = e.what();
        // The missing image's message goes on with libpng's reason, which is not ours.
        EXPECT_EQ(what.substr(0, std::string(GetParam().message).size()), GetParam().message);
        // The message holds no line break even when the input's value or key contained one, as in
        // name_with_a_line_end and the control-character cases, where such characters are shown
        // escaped.
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(WorldFile, BadWorldFile, ::testing::ValuesIn(kBadWorlds),
                         [](const auto& info) { return std::string(info.param.name); });

// Segments are counted after alias expansion. lines[0] to lines[4] hold 100000, so the first
// segment of lines[5] is the one over the limit, and the message points there.
TEST(WorldFile, AliasesCannotMultiplyTheSegments) {
    // A 20,000-segment line and five aliases of it: a file of 380 kB naming 120,000 segments.
    std::string yaml = "lines:\n  - segments: &s [";
    for (int i = 0; i < 20000; ++i)
        yaml += i ? ", {straight: 0.001}" : "{straight: 0.001}";
    yaml += "]\n";
    for (int i = 0; i < 5; ++i)
        yaml += "  - segments: *s\n";
    try {
        parse_world(yaml, "w.yaml", ".");
        FAIL() << "no error";
    } catch (const WorldFileError& e) {
        const std::string what = e.what();
        // The message is searched rather than compared whole, so the file and line prefix need not
        // be spelled out.
        EXPECT_NE(what.find("lines[5].segments[0]: expected at most 100000 segments in all lines "
                            "together"),
                  std::string::npos)
            << what;
    }
}

// Inputs whose YAML tree alone would be large are refused while they are counted, before the
// tree is built (the 600,001 values here would take some 300 MB as a tree).
struct OversizedWorld {
    const char* name;
    // A function that builds the input only when the case runs, so the large texts are not held in
    // the table; the captureless lambdas below convert to it.
    std::string (*make)();
    const char* message;
};

const OversizedWorld kOversizedWorlds[] = {
    {"too_many_values",
     [] {
         std::string yaml = "walls: [0";
         // With the leading 0 this writes 600001 numbers, one past the 600000 values allowed even
         // before the sequence and mapping are counted.
         for (int i = 1; i < 600001; ++i)
             yaml += ",0";
         return yaml + "]\n";
     },
     "w.yaml:1: expected at most 600000 YAML values (numbers, texts, sequences, mappings) in the "
     "file, got more"},
    // Deep enough to exhaust the parser's own recursion guard ("bad file" before).
    {"deep_beyond_the_parser",
     [] { return "walls: " + std::string(100000, '[') + std::string(100000, ']') + "\n"; },
     "w.yaml:1: expected sequences and mappings nested at most 64 deep, got deeper"},
};

// No files are needed, since these inputs exist only as text.
class OversizedWorldFile : public ::testing::TestWithParam<OversizedWorld> {};

// Unlike the bad worlds, the whole message is compared here.
TEST_P(OversizedWorldFile, RefusedWhileCounting) {
    try {
        parse_world(GetParam().make(), "w.yaml", ".");
        FAIL() << "no error";
    } catch (const WorldFileError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(WorldFile, OversizedWorldFile, ::testing::ValuesIn(kOversizedWorlds),
                         [](const auto& info) { return std::string(info.param.name); });

// A path that does not lead to a readable regular file is not an empty (valid) world.
struct BadWorldPath {
    const char* name;
    const char* path;
    const char* message;
};

// Made by the fixture in a fresh working directory before each case.
const BadWorldPath kBadWorldPaths[] = {
    // open() on a FIFO would wait for a writer forever.
    {"fifo", "fifo", "fifo: expected a world file, got a device, pipe or socket"},
    {"too_large", "large.yaml",
     "large.yaml: expected a world file of at most 4194304 bytes (4 MiB), got more"},
    // /dev/zero reads forever: refused for its type before the size.
    {"endless_device", "/dev/zero",
     "/dev/zero: expected a world file, got a device, pipe or socket"},
    {"missing", "/no/such/world.yaml",
     "/no/such/world.yaml: cannot open the world file (No such file or directory)"},
    {"directory", "/", "/: expected a world file, got a directory"},
    {"device", "/dev/null", "/dev/null: expected a world file, got a device, pipe or socket"},
    // A regular file whose every read fails: reading at offset 0 of a process's memory.
    {"unreadable", "/proc/self/mem",
     "/proc/self/mem: cannot read the world file (Input/output error)"},
};

// Makes, in its dir_ directory, the fifo and the oversized large.yaml that the table's relative
// paths name; the absolute paths need nothing made.
class UnloadableWorldPath : public ::testing::TestWithParam<BadWorldPath> {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkfifo("fifo", 0600), 0);
        // A comment one byte longer than the limit: valid YAML, but too much to read.
        std::ofstream("large.yaml") << std::string(kMaxWorldFileBytes, '#') << "\n";
    }
    scratch::Dir dir_;
};

TEST_P(UnloadableWorldPath, OneLineNamesThePathAndTheReason) {
    try {
        // Each path must fail. The message names the path as given and, for open and read
        // failures, adds the system's error text in brackets.
        load_world_file(GetParam().path);
        FAIL() << "no error";
    } catch (const WorldFileError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(WorldFile, UnloadableWorldPath, ::testing::ValuesIn(kBadWorldPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorldFile, EmptyFileIsTheDefaults) {
    // Empty text is a valid world: every field takes its default and there are no lines.
    const WorldDesc w = parse_world("", "w.yaml", ".");
    // Exact equality is used for these doubles, so the defaults must be exactly these literal
    // values.
    EXPECT_EQ(w.duration_s, 60.0);
    EXPECT_EQ(w.camera_width_px, 52);
    EXPECT_EQ(w.camera_height_px, 39);
    EXPECT_EQ(w.wheel_radius_m, 0.0205);
    EXPECT_EQ(w.axle_length_m, 0.052);
    EXPECT_EQ(w.max_wheel_speed_rad_s, 6.28);
    EXPECT_TRUE(w.lines.empty());
    EXPECT_EQ(w.name, "w.yaml");  // without a name, the file's
    // Quoting keeps the colon inside the name rather than starting a mapping.
    EXPECT_EQ(parse_world("name: \"Oval: 2 m\"\n", "w.yaml", ".").name, "Oval: 2 m");
}

// Angles are written in degrees and kept in radians; colours by name or as bytes.
TEST(WorldFile, DegreesAndColours) {
    // Degrees in the file become radians: heading 90, pitch 30, fov 60 and arc -45 become pi/2,
    // pi/6, pi/3 and -pi/4.
    const WorldDesc w = parse_world(
        "robot: {start: {x: 1, z: -2, heading: 90}}\n"
        "camera: {pitch: 30, fov: 60}\n"
        "lines:\n"
        "  - color: blue\n"
        "    segments: [{straight: 1}, {arc: -45, radius: 0.5, color: [1, 2, 3]}]\n",
        "w.yaml", ".");
    EXPECT_EQ(w.robot_start.x_m, 1.0);
    EXPECT_EQ(w.robot_start.z_m, -2.0);
    // EXPECT_DOUBLE_EQ is used because a converted angle need not match M_PI / 2 bit for bit.
    EXPECT_DOUBLE_EQ(w.robot_start.heading_rad, M_PI / 2);
    EXPECT_DOUBLE_EQ(w.camera_pitch_rad, M_PI / 6);
    EXPECT_DOUBLE_EQ(w.camera_fov_rad, M_PI / 3);
    ASSERT_EQ(w.lines.size(), 1u);
    ASSERT_EQ(w.lines[0].segments.size(), 2u);
    // The first segment has no colour of its own and takes the line's blue, whose blue byte is
    // 220; the second segment's own bytes override the line colour.
    EXPECT_EQ(w.lines[0].segments[0].color.b, 220);
    EXPECT_DOUBLE_EQ(w.lines[0].segments[1].angle_rad, -M_PI / 4);
    EXPECT_EQ(w.lines[0].segments[1].color.r, 1);
    // No width was given, so 0.02 m is the default segment width.
    EXPECT_EQ(w.lines[0].segments[1].width_m, 0.02);
}

// The default world compiled into the binary parses and is a closed line of 3 to 5 m.
TEST(WorldFile, DefaultWorldIsValid) {
    const WorldDesc w = parse_world(default_world_text(), "<default world>", ".");
    EXPECT_EQ(w.duration_s, 60.0);
    ASSERT_EQ(w.lines.size(), 1u);
    // Closure and length come from the Track built from the lines, not from the description
    // itself.
    const Track track(w.lines);
    EXPECT_TRUE(track.line_closed(0));
    EXPECT_GE(track.line_length(0), 3.0);
    EXPECT_LE(track.line_length(0), 5.0);
}

}  // namespace
}  // namespace sim
