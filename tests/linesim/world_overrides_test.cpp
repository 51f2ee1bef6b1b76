// Settings written into a world's YAML: where each one lands in the emitted text, that the result
// loads with the world's own loader, and the one-line error for each kind of bad setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linesim/run/world_overrides.hpp"
#include "sim/world_file.hpp"

namespace {

// A base world with a relative floor image and a relative output path, so the cases below can show
// that resolve_world makes the image path absolute under the given folder while leaving output
// paths as written.
const char* const kWorld = R"(duration: 60
floor:
  size: [1.0, 1.0]
  image: pictures/floor.png
lines:
  - start: {x: 0, z: 0, heading: 0}
    width: 0.02
    segments:
      - {straight: 0.4}
noise:
  seed: 1
output:
  top_view: top.png
)";

struct SetCase {
    const char* name;
    std::vector<std::string> settings;
    const char* expected;  // text of the resolved YAML that shows the setting
};

class Sets : public testing::TestWithParam<SetCase> {};

TEST_P(Sets, ValueLandsInTheWorld) {
    std::vector<linesim::WorldOverride> overrides;
    for (const std::string& s : GetParam().settings) {
        // Settings are parsed and kept in the order given, which the LaterWins case relies on: the
        // second noise.seed replaces the first.
        overrides.push_back(linesim::parse_override(s));
    }
    // "/worlds" is the folder that relative image paths resolve against; for example,
    // pictures/floor.png becomes /worlds/pictures/floor.png.
    const std::string yaml = linesim::resolve_world(kWorld, "/worlds", overrides);
    // Each expected text ends in a newline, so "duration: 30\n" fails on a value such as 300 and
    // pins the whole value.
    EXPECT_NE(yaml.find(GetParam().expected), std::string::npos) << yaml;
}

INSTANTIATE_TEST_SUITE_P(
    WorldOverrides, Sets,
    testing::Values(
        SetCase{"TopLevel", {"duration=30"}, "duration: 30\n"},
        SetCase{"Nested", {"noise.seed=3"}, "seed: 3\n"},
        SetCase{"NewSection", {"camera.pitch=60"}, "camera:\n  pitch: 60\n"},
        SetCase{"IndexedElement", {"lines[0].width=0.03"}, "width: 0.03\n"},
        SetCase{"LaterWins", {"noise.seed=3", "noise.seed=4"}, "seed: 4\n"},
        SetCase{"FlowValue", {"floor.size=[2.0, 3.0]"}, "size: [2.0, 3.0]\n"},
        SetCase{"ImageMadeAbsolute", {}, "image: /worlds/pictures/floor.png\n"},
        SetCase{"ImageSetIsAbsoluteToo", {"floor.image=other.png"}, "image: /worlds/other.png\n"},
        SetCase{"OutputStaysRelative", {}, "top_view: top.png\n"}),
    [](const testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

TEST(WorldOverrides, ResolvedWorldLoadsWithTheSettingsApplied) {
    // The last two entries are built directly instead of parsed; after them, the loaded world has
    // no floor image.
    const std::string yaml = linesim::resolve_world(kWorld, "/worlds",
                                                    {linesim::parse_override("duration=12.5"),
                                                     linesim::parse_override("noise.seed=42"),
                                                     linesim::parse_override("noise.camera=3"),
                                                     {"floor.image", "", true},
                                                     {"output", "", true}},
                                                    "a header\nof two lines");
    // rfind at position 0 matches only at the very start, so the two-line header must lead the
    // text, with each line prefixed by "# ".
    EXPECT_EQ(yaml.rfind("# a header\n# of two lines\n", 0), 0u) << yaml;
    // Base folder "/" is used because the image path has already been made absolute.
    const sim::WorldDesc w = sim::parse_world(yaml, "resolved", "/");
    EXPECT_EQ(w.duration_s, 12.5);
    EXPECT_EQ(w.noise_seed, 42u);
    EXPECT_EQ(w.camera_noise, 3.0);
    EXPECT_TRUE(w.floor_image.empty());
    EXPECT_EQ(w.lines.size(), 1u);
}

// Even an empty world text takes settings and loads with them.
TEST(WorldOverrides, EmptyWorldTakesSettings) {
    const std::string yaml =
        linesim::resolve_world("", "/", {linesim::parse_override("duration=2")});
    EXPECT_EQ(sim::parse_world(yaml, "resolved", "/").duration_s, 2.0);
}

struct BadCase {
    const char* name;
    const char* world;
    const char* setting;
    const char* message;  // part of the one-line error
};

class Bad : public testing::TestWithParam<BadCase> {};

TEST_P(Bad, OneLineNamingTheSetting) {
    try {
        // parse_override runs inside the try, so malformed settings (NoEquals, EmptyKey) must
        // raise OverrideError just as resolving does.
        linesim::resolve_world(GetParam().world, "/",
                               {linesim::parse_override(GetParam().setting)});
        FAIL() << "no error for " << GetParam().setting;
    } catch (const linesim::OverrideError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
        // The error must fit on one line.
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// kWorld has one line, so index 3 is past the end; duration is a scalar, so duration.x has nowhere
// to go; the last case's top level is a sequence.
INSTANTIATE_TEST_SUITE_P(
    WorldOverrides, Bad,
    testing::Values(BadCase{"NoEquals", kWorld, "noise.seed", "expected key=value"},
                    BadCase{"EmptyKey", kWorld, "=3", "expected a field name"},
                    BadCase{"EmptyPart", kWorld, "noise..seed=3", "expected a field name"},
                    BadCase{"BadIndex", kWorld, "lines[x].width=1", "expected [index]"},
                    BadCase{"IndexPastEnd", kWorld, "lines[3].width=1", "has no element 3"},
                    BadCase{"IntoAScalar", kWorld, "duration.x=1", "holds no field x"},
                    BadCase{"ValueNotYaml", kWorld, "duration=[1, 2", "value is not YAML"},
                    BadCase{"WorldNotYaml", "a: [1, 2", "duration=1", "not YAML"},
                    BadCase{"WorldNotAMapping", "- 1\n- 2\n", "duration=1", "expected a mapping"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
