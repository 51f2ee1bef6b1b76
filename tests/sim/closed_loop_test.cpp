// The controller driving the built-in world, in this process: the whole cycle on real worlds,
// judged by what it prints, what it logs and the world's own figures of the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "controller/line_follower.hpp"
#include "sim/robot_session.hpp"
#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace {

struct ControllerRun {
    int status = -1;
    std::string console;  // the controller's stdout
    std::string robot_m;  // the script it left
    std::string summary;  // the world's stderr
    sim::RunMetrics metrics;
};

ControllerRun run_controller_on(const sim::WorldDesc& world) {
    scratch::Dir dir;
    sim::preload_world(world);
    reset_line_follower_state();
    ControllerRun run;
    {
        scratch::Capture err(stderr);
        scratch::Capture out(stdout);
        run.status = line_follower_main();
        run.console = out.finish();
        run.summary = err.finish();
    }
    run.robot_m = scratch::read_file("Robot.m");
    run.metrics = sim::last_run_result().metrics;
    return run;
}

// What the world's figures and the controller's console say about how well the line was
// followed.
struct Following {
    int steps = 0;
    int lost_steps = 0;  // steps after the first with 9 or fewer marked pixels
};

Following following_of(const ControllerRun& run) {
    Following f;
    std::istringstream console(run.console);
    for (std::string line; std::getline(console, line);) {
        int n = 0;
        if (std::sscanf(line.c_str(), "nr_pels_detected = %d,", &n) == 1) {
            if (f.steps > 0 && n <= 9) {
                ++f.lost_steps;
            }
            ++f.steps;
        }
    }
    return f;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const unsigned char c : s) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return h;
}

// A circle of radius 0.25 m (1.571 m), blue, red and yellow thirds; 20 s at 0.0966 m/s is
// 1.23 laps.
const char* const kCircle = R"(
duration: 20
floor: {size: [1, 1], center: [0, -0.25]}
lines:
  - start: {x: 0, z: 0, heading: 0}
    segments:
      - {arc: 120, radius: 0.25, color: blue}
      - {arc: 120, radius: 0.25, color: red}
      - {arc: 120, radius: 0.25, color: yellow}
)";

struct WorldCase {
    const char* name;
    const char* file;  // in worlds/, or nullptr for the circle above
    int steps;
    bool laps_counted;
    double max_mean_mm, max_max_mm;
};

void PrintTo(const WorldCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowsTheLine : public ::testing::TestWithParam<WorldCase> {};

TEST_P(FollowsTheLine, WholeRun) {
    const WorldCase& c = GetParam();
    const sim::WorldDesc world = c.file == nullptr
                                     ? sim::parse_world(kCircle, "circle.yaml", ".")
                                     : sim::load_world_file(std::string(WORLDS_DIR) + "/" + c.file);
    const ControllerRun run = run_controller_on(world);
    const Following f = following_of(run);

    const sim::RunMetrics& m = run.metrics;

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(f.steps, c.steps);
    EXPECT_EQ(m.steps, c.steps);
    EXPECT_TRUE(ends_with(run.robot_m, "xlabel('time');\n"));
    EXPECT_EQ(f.lost_steps, 0) << "the line left the view after the first step";
    EXPECT_EQ(m.laps_counted, c.laps_counted);
    if (c.laps_counted) {
        EXPECT_GE(m.lap_fraction, 1.0);
        EXPECT_GE(m.laps_completed, 1);
    }
    EXPECT_EQ(m.measured_steps, c.steps);
    EXPECT_GE(m.mean_distance_m, 0.0) << run.summary;
    EXPECT_LE(1000 * m.mean_distance_m, c.max_mean_mm);
    EXPECT_LE(1000 * m.max_distance_m, c.max_max_mm);
    EXPECT_FALSE(m.started_off_line);
    EXPECT_FALSE(m.left_floor);
}

// The default world must be followed within 5 mm on average and 15 mm at worst. The
// figure-eight's crossing pulls the centre aside for a moment (about 19 mm), so it is held to
// staying on course rather than to the default's bound.
INSTANTIATE_TEST_SUITE_P(
    ClosedLoop, FollowsTheLine,
    ::testing::Values(WorldCase{"circle", nullptr, 1250, true, 5.0, 15.0},
                      WorldCase{"default_world", "default.yaml", 3750, true, 5.0, 15.0},
                      WorldCase{"figure_eight", "figure_eight.yaml", 3750, true, 5.0, 25.0},
                      WorldCase{"image_track", "image_track.yaml", 3750, false, 5.0, 15.0},
                      // Lag, latency, a 30 Hz blurred camera, slip and uneven light
                      // (docs/realism.md): the controller still follows the default track.
                      WorldCase{"realistic", "realistic.yaml", 3750, true, 5.0, 15.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClosedLoop, CompiledInWorldIsTheDefaultWorldFile) {
    EXPECT_EQ(sim::default_world_text(),
              scratch::read_file(std::string(WORLDS_DIR) + "/default.yaml"));
}

// Wheels of 10 km radius carry the robot about 470 km off a 0.2 m image floor with 0.1 mm texels
// in 10 s: billions of texels past its edge, beyond what an int texel index holds. The run
// still ends normally, with the robot simply out of the line's reach.
TEST(ClosedLoop, RobotFarOffAnImageFloor) {
    const std::string yaml =
        std::string("duration: 10\nfloor: {size: [0.2, 0.2], texel: 0.0001, image: ") + WORLDS_DIR +
        "/image_track.png}\nrobot: {wheel_radius: 10000}\n";
    const ControllerRun run = run_controller_on(sim::parse_world(yaml, "far.yaml", "."));
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.metrics.laps_counted);
    // Nothing of the line within the 0.25 m that the world searches.
    EXPECT_EQ(run.metrics.max_distance_m, 0.25);
    EXPECT_TRUE(run.metrics.left_floor);
}

// Only a chain's start is bounded; 30 straights of 10 km end 300 km away, three billion
// texels of 0.1 mm past the floor's edge, beyond what an int texel index holds. The world still
// loads, and the robot follows the part of the line that lies on the floor.
TEST(ClosedLoop, LineChainsEndingFarAway) {
    std::string segments = "[{straight: 10000}";
    for (int i = 1; i < 30; ++i)
        segments += ", {straight: 10000}";
    segments += "]";
    const std::string yaml =
        "duration: 2\nfloor: {size: [0.4, 0.4], texel: 0.0001}\n"
        "robot: {start: {x: -0.15, z: 0, heading: 0}}\n"
        "lines:\n"
        "  - start: {x: -0.15, z: 0, heading: 0}\n    segments: " +
        segments +
        "\n"
        "  - start: {x: 0.15, z: -0.15, heading: -90}\n    segments: " +
        segments + "\n";
    const ControllerRun run = run_controller_on(sim::parse_world(yaml, "far.yaml", "."));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.metrics.line_lost_s, 0.0);
    EXPECT_GT(run.metrics.frames, 0);
}

// The same world twice gives byte-identical console lines and script.
TEST(Determinism, SameWorldSameBytes) {
    const sim::WorldDesc world = sim::parse_world(kCircle, "circle.yaml", ".");
    const ControllerRun a = run_controller_on(world);
    const ControllerRun b = run_controller_on(world);
    EXPECT_EQ(a.console, b.console);
    EXPECT_EQ(a.robot_m, b.robot_m);
}

// A pinned fingerprint of the controller's stdout and Robot.m over 2 s of the default world
// (125 steps):
// any change to the world's geometry, rendering or motion, or to the controller's arithmetic,
// shows up here. Update it only for an intended change, with a reason.
TEST(Determinism, GoldenDefaultWorldRun) {
    std::string yaml = sim::default_world_text();
    yaml.replace(yaml.find("duration: 60"), 12, "duration: 2");
    const ControllerRun run = run_controller_on(sim::parse_world(yaml, "default.yaml", "."));
    EXPECT_EQ(fnv1a(run.console + run.robot_m), 0x4bbb2f6892af4072ULL)
        << std::hex << fnv1a(run.console + run.robot_m);
}

}  // namespace
