// Saving an edited line back into its world file keeps every field the editor does not edit.
#include "linesim/studio/world_merge.hpp"

#include <gtest/gtest.h>

#include <string>

#include "linesim/studio/world_views.hpp"
#include "sim/field_error.hpp"

namespace linesim::studio {
namespace {

// A file with fields the editor never shows: camera, noise, robot, output, a second line, a
// marker on the first line, a name, and an opening comment.
constexpr const char* kFile = R"(# My contest track.
# Two lines.
name: kept
duration: 33
floor: {size: [2, 2], center: [0.5, 0]}
lines:
  - start: {x: 0, z: 0, heading: 0}
    segments:
      - {straight: 0.5}
      - {arc: 90, radius: 0.2}
    markers: [{at: 0.1, side: left}]
  - start: {x: 0.8, z: 0.5, heading: 90}
    segments: [{straight: 0.3, color: blue}]
robot:
  start: {x: 0.1, z: 0, heading: 0}
  wheel_radius: 0.03
camera: {width: 40, height: 30, pitch: 60}
noise: {seed: 7, camera: 3, wheel_speed: 0.02}
output: {top_view: top.png}
)";

// What the editor sends after one straight was made longer: its own floor, duration and robot,
// which the save must not put over the file's.
constexpr const char* kEdited = R"(duration: 20
floor: {size: [1.6, 1.6], center: [0.3, -0.3]}
lines:
  - start: {x: 0, z: 0, heading: 0}
    segments:
      - {straight: 0.7, color: red, width: 0.02}
      - {corner: 90, color: red, width: 0.02}
      - {gap: 0.05, color: red, width: 0.02}
      - {straight: 0.2, color: red, width: 0.02}
    markers: [{at: 0.3, side: right}]
robot:
  start: {x: 0, z: 0, heading: 0}
)";

TEST(MergeEditedLine, KeepsEveryFieldTheEditorDoesNotEdit) {
    const std::string merged = merge_edited_line(kFile, kEdited, 0, ".");
    EXPECT_EQ(merged.rfind("# My contest track.\n# Two lines.\n", 0), 0u) << merged;
    const sim::WorldDesc before = parse_page_world(kFile, ".");
    const sim::WorldDesc after = parse_page_world(merged, ".");
    EXPECT_EQ(after.name, "kept");
    EXPECT_EQ(after.duration_s, before.duration_s);
    EXPECT_EQ(after.floor_size_x_m, before.floor_size_x_m);
    EXPECT_EQ(after.floor_center_x_m, before.floor_center_x_m);
    EXPECT_EQ(after.robot_start.x_m, before.robot_start.x_m);
    EXPECT_EQ(after.wheel_radius_m, before.wheel_radius_m);
    EXPECT_EQ(after.camera_width_px, before.camera_width_px);
    EXPECT_EQ(after.camera_pitch_rad, before.camera_pitch_rad);
    EXPECT_EQ(after.camera_noise, before.camera_noise);
    EXPECT_EQ(after.wheel_speed_noise, before.wheel_speed_noise);
    EXPECT_EQ(after.top_view_png, before.top_view_png);
    // The edited line: the editor's segments and markers.
    ASSERT_EQ(after.lines.size(), 2u);
    // The file's straight and arc give way to the editor's straight 0.7, corner, gap and straight
    // 0.2.
    ASSERT_EQ(after.lines[0].segments.size(), 4u);
    EXPECT_EQ(after.lines[0].segments[0].length_m, 0.7);
    EXPECT_EQ(after.lines[0].segments[1].kind, sim::SegmentDesc::Kind::corner);
    EXPECT_EQ(after.lines[0].segments[2].kind, sim::SegmentDesc::Kind::gap);
    ASSERT_EQ(after.lines[0].markers.size(), 1u);
    EXPECT_EQ(after.lines[0].markers[0].at_m, 0.3);
    // Side right reads as negative, so this is the editor's marker at 0.3 and not the file's left
    // marker at 0.1.
    EXPECT_LT(after.lines[0].markers[0].side, 0);
    // The other line as it was.
    ASSERT_EQ(after.lines[1].segments.size(), 1u);
    // The file's second line keeps its 0.3 straight and its blue colour.
    EXPECT_EQ(after.lines[1].segments[0].length_m, 0.3);
    EXPECT_EQ(after.lines[1].segments[0].color.b, before.lines[1].segments[0].color.b);
}

// Index 1 puts the editor's four segments in the second line and leaves the first line with its
// two.
TEST(MergeEditedLine, EditsTheLineItCameFrom) {
    const sim::WorldDesc after = parse_page_world(merge_edited_line(kFile, kEdited, 1, "."), ".");
    ASSERT_EQ(after.lines.size(), 2u);
    EXPECT_EQ(after.lines[0].segments.size(), 2u);
    EXPECT_EQ(after.lines[1].segments.size(), 4u);
}

// The editor text has no markers key, and the result has none either, so the file's marker on that
// line is not carried over.
TEST(MergeEditedLine, MarkersDeletedInTheEditorAreGone) {
    const std::string edited =
        "lines: [{start: {x: 0, z: 0, heading: 0}, segments: [{straight: 0.5}]}]\n";
    const sim::WorldDesc after = parse_page_world(merge_edited_line(kFile, edited, 0, "."), ".");
    ASSERT_EQ(after.lines.size(), 2u);
    EXPECT_TRUE(after.lines[0].markers.empty());
}

TEST(MergeEditedLine, ANewLineGoesAfterTheFilesLines) {
    const sim::WorldDesc after = parse_page_world(merge_edited_line(kFile, kEdited, 2, "."), ".");
    ASSERT_EQ(after.lines.size(), 3u);
    EXPECT_EQ(after.lines[0].segments.size(), 2u);
    EXPECT_EQ(after.lines[0].markers.size(), 1u);
    EXPECT_EQ(after.lines[2].segments.size(), 4u);
}

// A base file text, an editor text, the line index to merge at, and a fragment that the error
// message must contain.
struct RefusedCase {
    const char* name;
    const char* base;
    const char* edited;
    std::size_t line;
    const char* says;
};

class MergeRefused : public ::testing::TestWithParam<RefusedCase> {};

// The merge must throw sim::WorldFileError with the expected fragment and no newline in its
// message.
TEST_P(MergeRefused, SaysWhyInOneLine) {
    const RefusedCase& c = GetParam();
    try {
        merge_edited_line(c.base, c.edited, c.line, ".");
        FAIL() << "merged";
    } catch (const sim::WorldFileError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// Covers a base whose camera width is not a number, an arc without a radius, an empty lines list,
// and index 3 on a file of two lines. Index 2 would append, so 3 is the first index that fails.
// The last case keeps a marker at 0.1 on a line only 0.05 long.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRefused,
    ::testing::Values(
        RefusedCase{"base_file_no_longer_loads", "camera: {width: wide}\n", kEdited, 0, "width"},
        RefusedCase{"edited_text_does_not_load", kFile, "lines: [{segments: [{arc: 9}]}]\n", 0,
                    "radius"},
        RefusedCase{"no_line_drawn", kFile, "lines: []\n", 0, "no line"},
        RefusedCase{"line_gone_from_the_file", kFile, kEdited, 3, "no line 3"},
        // A marker kept in the editor while the line was drawn shorter than its place.
        RefusedCase{"marker_off_the_shorter_line", kFile,
                    "lines: [{start: {x: 0, z: 0, heading: 0}, segments: [{straight: 0.05}], "
                    "markers: [{at: 0.1, side: left}]}]\n",
                    0, "marker"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linesim::studio
