// Camera latency, frame rate and exposure against their models, on open-loop drives over a
// floor with lines (so that frames differ from step to step).
#include "sim/devices/camera_exposure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/pose_history.hpp"
#include "sim/simulation.hpp"
#include "sim/world_file.hpp"

namespace sim {
namespace {

using Frame = std::vector<std::uint32_t>;

// Stripes across the robot's way, so that every step forward changes the frame.
std::string striped(const std::string& camera) {
    std::string yaml = "duration: 100\ncamera: {width: 16, height: 12" + camera + "}\nlines:\n";
    for (int i = 0; i < 12; ++i) {
        yaml += "  - {start: {x: " + std::to_string(0.04 + 0.03 * i) +
                ", z: -0.3, heading: -90}, width: 0.01, segments: [{straight: 0.6}]}\n";
    }
    return yaml;
}

// The frames of a run that turns slowly while driving (3 and 4 rad/s), read at every step.
struct Drive {
    std::vector<Frame> frames;
    std::vector<Pose2> poses;  // at each step's end
};

Drive run(const std::string& camera, int steps = 40) {
    const World world(parse_world(striped(camera), "w.yaml", "."));
    Simulation s(world);
    s.enable(device_index(DeviceKind::camera), 16);
    s.set_wheel_speed(0, 3.0);
    s.set_wheel_speed(1, 4.0);
    Drive r;
    for (int k = 0; k < steps; ++k) {
        EXPECT_TRUE(s.step(16));
        const std::uint32_t* f = s.camera_frame();
        r.frames.emplace_back(f, f + 16 * 12);
        r.poses.push_back(s.pose());
    }
    return r;
}

Frame render_at(const std::string& camera, const Pose2& pose) {
    const World world(parse_world(striped(camera), "w.yaml", "."));
    Frame f(16 * 12);
    world.optics().render(world.camera(), world.floor(), pose, f.data());
    return f;
}

// Latency of k steps: the frames are the latency-free run's, k readings later; before that
// the camera sees the floor from the start pose.
class CameraLatency : public ::testing::TestWithParam<int> {};

TEST_P(CameraLatency, FramesAreTheLatencyFreeOnesShiftedByKSteps) {
    const int k = GetParam();
    const Drive now = run("");
    const Drive late = run(", latency: " + std::to_string(0.016 * k));
    ASSERT_NE(now.frames[0], now.frames[1]);
    const Frame start = render_at("", Pose2{});
    for (int i = 0; i < k; ++i) {
        EXPECT_EQ(late.frames[i], start) << i;
    }
    for (int i = k; i < 40; ++i) {
        EXPECT_EQ(late.frames[i], now.frames[i - k]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Camera, CameraLatency, ::testing::Values(1, 3, 7),
                         [](const auto& info) { return std::to_string(info.param) + "_steps"; });

// A frame rate of one frame per three steps (1000 / 48 Hz): the camera exposes at 0, 48, 96
// ms, ...; a reading delivers the latest exposure, so each frame comes three times, and is
// the floor as seen at its exposure instant.
TEST(Camera, FrameRateRepeatsFramesAsTheRateSays) {
    const Drive r = run(", frame_rate: 20.833333333333333");
    for (int i = 0; i < 40; ++i) {
        const int t = 16 * (i + 1);
        const int exposed = t / 48 * 48;
        const Pose2 pose = exposed == 0 ? Pose2{} : r.poses[exposed / 16 - 1];
        EXPECT_EQ(r.frames[i], render_at("", pose)) << "t = " << t;
    }
    EXPECT_EQ(r.frames[2], r.frames[3]);
    EXPECT_EQ(r.frames[3], r.frames[4]);
    EXPECT_NE(r.frames[4], r.frames[5]);
}

// Exposure: a frame is the mean, rounded half up, of its sub-frames, rendered at the moments
// the model names (here 10 ms: three sub-frames, at 10/6, 5 and 25/3 ms before the reading),
// with poses from the step ends in between.
TEST(Camera, ExposureFrameIsTheMeanOfItsSubframes) {
    const Drive r = run(", exposure: 0.01");
    EXPECT_EQ(exposure_subframes(0.01), 3);
    const World world(parse_world(striped(", exposure: 0.01"), "w.yaml", "."));
    const CameraExposure model(world);
    PoseHistory history(Pose2{}, 1000);
    int blurred = 0;
    for (int i = 0; i < 40; ++i) {
        history.record(16 * (i + 1), r.poses[i]);
        const std::vector<double> times = model.subframe_times(16.0 * (i + 1));
        ASSERT_EQ(times.size(), 3u);
        EXPECT_DOUBLE_EQ(times[0], 16.0 * (i + 1) - 10.0 / 6);
        EXPECT_DOUBLE_EQ(times[2], 16.0 * (i + 1) - 50.0 / 6);
        std::vector<Frame> subs;
        for (double t : times) {
            subs.push_back(render_at("", history.at(t)));
        }
        for (std::size_t p = 0; p < subs[0].size(); ++p) {
            std::uint32_t expected = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (const Frame& f : subs) {
                    sum += (f[p] >> (8 * c)) & 0xFF;
                }
                expected |= static_cast<std::uint32_t>((sum + 1) / 3) << (8 * c);
            }
            ASSERT_EQ(r.frames[i][p], expected) << "frame " << i << ", pixel " << p;
        }
        blurred += subs[0] != subs[2];
    }
    EXPECT_GT(blurred, 20);  // the sub-frames do differ: the blur is real
}

// The poses kept for the camera stay bounded by (latency + exposure + frame period) / step.
TEST(Camera, PoseHistoryStaysBounded) {
    const World world(parse_world(
        "duration: 1000\ncamera: {latency: 0.2, exposure: 0.03, frame_rate: 10}\n", "w.yaml", "."));
    Simulation s(world);
    s.enable(device_index(DeviceKind::camera), 16);
    std::size_t most = 0;
    for (int k = 0; k < 20000; ++k) {
        ASSERT_TRUE(s.step(16));
        s.camera_frame();
        most = std::max(most, s.poses_held());
    }
    EXPECT_LE(most, (200 + 30 + 100) / 16 + 3);
}

// The history: exact at recorded times, linear between, the start pose before the start.
TEST(Camera, PoseHistoryInterpolates) {
    PoseHistory h(Pose2{1, 2, 0.5}, 100);
    h.record(16, Pose2{3, 2, 0.7});
    EXPECT_EQ(h.at(-5).x_m, 1.0);
    EXPECT_EQ(h.at(16).heading_rad, 0.7);
    EXPECT_DOUBLE_EQ(h.at(4).x_m, 1.5);
    EXPECT_DOUBLE_EQ(h.at(4).heading_rad, 0.55);
    // Across +-pi the heading goes the short way round.
    PoseHistory w(Pose2{0, 0, 3.1}, 100);
    w.record(10, Pose2{0, 0, -3.1});
    EXPECT_NEAR(std::fabs(w.at(5).heading_rad), 3.14159265, 1e-6);
}

}  // namespace
}  // namespace sim
