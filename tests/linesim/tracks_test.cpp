#include "linesim/tracks/tracks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "sim/track.hpp"
#include "sim/world_file.hpp"
#include "tests/support/scratch.hpp"

namespace linesim {
namespace {

struct Point {
    double x_m, z_m, s_m;
};

// Points every `step_m` or closer along line 0 of a loaded world, through the world's own
// segment geometry (not the generator's).
std::vector<Point> points_along(const sim::LineDesc& line, double step_m) {
    std::vector<Point> out;
    sim::Pose2 pose = line.start;
    double s = 0;
    for (const sim::SegmentDesc& seg : line.segments) {
        const bool arc = seg.kind == sim::SegmentDesc::Kind::arc;
        const double len = arc ? std::fabs(seg.angle_rad) * seg.radius_m : seg.length_m;
        const int parts = std::max(1, static_cast<int>(std::ceil(len / step_m)));
        for (int i = 0; i < parts; ++i) {
            sim::SegmentDesc part = seg;
            part.length_m = seg.length_m * i / parts;
            part.angle_rad = seg.angle_rad * i / parts;
            const sim::Pose2 q = sim::segment_end(part, pose);
            out.push_back({q.x_m, q.z_m, s + len * i / parts});
        }
        pose = sim::segment_end(seg, pose);
        s += len;
    }
    return out;
}

// Whether segments ab and cd cross (strictly: touching ends are not crossings).
bool cross(const Point& a, const Point& b, const Point& c, const Point& d) {
    const auto side = [](const Point& p, const Point& q, const Point& r) {
        return (q.x_m - p.x_m) * (r.z_m - p.z_m) - (q.z_m - p.z_m) * (r.x_m - p.x_m);
    };
    const double d1 = side(a, b, c), d2 = side(a, b, d), d3 = side(c, d, a), d4 = side(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

struct OptionsCase {
    const char* name;
    TrackOptions options;
    std::uint64_t seed;
};

class GeneratedTracks : public ::testing::TestWithParam<OptionsCase> {};

// Each track is loaded as a world file, as a run would load it, and measured with the world's
// own track geometry.
TEST_P(GeneratedTracks, AreClosedSmoothUncrossedAndInRange) {
    const OptionsCase& c = GetParam();
    const TrackOptions& o = c.options;
    constexpr int kTracks = 12;
    for (int i = 0; i < kTracks; ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const GeneratedTrack g = generate_track(c.seed, i, o);
        const sim::WorldDesc w = sim::parse_world(track_world_yaml(g, o, ""), g.name, ".");
        ASSERT_EQ(w.lines.size(), 1u);
        const sim::LineDesc& line = w.lines[0];
        const sim::Track track(w.lines);

        // Closed: the chain ends where it starts, facing the same way (the world's own test
        // allows 1 mm; the file's six decimals leave a few micrometres).
        EXPECT_TRUE(track.line_closed(0));
        sim::Pose2 end = line.start;
        double turned_rad = 0;
        for (const sim::SegmentDesc& seg : line.segments) {
            end = sim::segment_end(seg, end);
            if (seg.kind == sim::SegmentDesc::Kind::arc) {
                turned_rad += seg.angle_rad;
                // Smallest curvature radius.
                EXPECT_GE(seg.radius_m, o.min_radius_m);
                EXPECT_LE(seg.radius_m, o.max_radius_m + 1e-6);
            }
        }
        EXPECT_LT(sim::length2(end.x_m - line.start.x_m, end.z_m - line.start.z_m), 1e-4);
        // One full turn, either way: a simple loop.
        EXPECT_NEAR(std::fabs(turned_rad), 2 * std::numbers::pi, 1e-9);

        // Length range.
        EXPECT_GE(track.line_length(0), o.min_length_m);
        EXPECT_LE(track.line_length(0), o.max_length_m);

        // No crossing: no two chords of a 5 mm polyline cross, neighbours aside.
        const std::vector<Point> coarse = points_along(line, 0.005);
        const std::size_t n = coarse.size();
        bool crossed = false;
        for (std::size_t a = 0; a < n && !crossed; ++a) {
            for (std::size_t b = a + 2; b < n && !crossed; ++b) {
                if (a == 0 && b == n - 1) {
                    continue;  // the closing chord shares the start point
                }
                crossed = cross(coarse[a], coarse[(a + 1) % n], coarse[b], coarse[(b + 1) % n]);
            }
        }
        EXPECT_FALSE(crossed);

        // Clearance: points far apart along the line are far apart on the floor. Any two
        // sampled points closer than the clearance would be a real violation.
        const std::vector<Point> fine = points_along(line, 0.002);
        const double len = track.line_length(0);
        const double apart = 2 * o.min_clearance_m;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < fine.size(); ++a) {
            for (std::size_t b = a + 1; b < fine.size(); ++b) {
                const double along = fine[b].s_m - fine[a].s_m;
                if (along >= apart && len - along >= apart) {
                    least = std::min(
                        least, sim::length2(fine[b].x_m - fine[a].x_m, fine[b].z_m - fine[a].z_m));
                }
            }
        }
        EXPECT_GE(least, o.min_clearance_m);

        // The robot starts on the line, facing along it, and the floor holds the whole line.
        EXPECT_LT(track.distance_to_line(w.robot_start.x_m, w.robot_start.z_m), 1e-9);
        EXPECT_EQ(w.robot_start.heading_rad, line.start.heading_rad);
        for (const Point& p : coarse) {
            EXPECT_LE(std::fabs(p.x_m - w.floor_center_x_m), w.floor_size_x_m / 2 - 0.25);
            EXPECT_LE(std::fabs(p.z_m - w.floor_center_z_m), w.floor_size_z_m / 2 - 0.25);
        }
        // Time for a lap at the controller's top speed on straights (4.71 rad/s * 20.5 mm).
        EXPECT_GE(w.duration_s, len / 0.0966);
    }
}

TrackOptions with(double min_radius, double max_radius, double min_len, double max_len,
                  double clearance) {
    TrackOptions o;
    o.min_radius_m = min_radius;
    o.max_radius_m = max_radius;
    o.min_length_m = min_len;
    o.max_length_m = max_len;
    o.min_clearance_m = clearance;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Options, GeneratedTracks,
    ::testing::Values(OptionsCase{"defaults", TrackOptions{}, 1},
                      OptionsCase{"defaults_other_seed", TrackOptions{}, 987654321},
                      OptionsCase{"wide_curves", with(0.3, 0.5, 3, 6, 0.12), 5},
                      OptionsCase{"short_and_close", with(0.1, 0.2, 1.5, 2, 0.05), 7},
                      OptionsCase{"one_radius_long", with(0.2, 0.2, 8, 10, 0.3), 11},
                      // Curves far tighter than the clearance: pi r < 2 c.
                      OptionsCase{"hairpins", with(0.02, 0.04, 2.5, 6, 0.1), 13}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratedTracks, SameSeedSameFilesWhateverTheCount) {
    scratch::Dir dir;
    const TrackOptions o;
    const auto three = write_tracks("a", 42, 3, o, "test");
    const auto five = write_tracks("b", 42, 5, o, "test");
    ASSERT_EQ(three.size(), 3u);
    ASSERT_EQ(five.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::filesystem::path(three[i]).filename(),
                  std::filesystem::path(five[i]).filename());
        EXPECT_EQ(scratch::read_file(three[i]), scratch::read_file(five[i]));
        EXPECT_FALSE(scratch::read_file(three[i]).empty());
    }
    // Another seed, other tracks; another index, another track.
    EXPECT_NE(track_world_yaml(generate_track(43, 0, o), o, ""),
              track_world_yaml(generate_track(42, 0, o), o, ""));
    EXPECT_NE(track_world_yaml(generate_track(42, 1, o), o, ""),
              track_world_yaml(generate_track(42, 0, o), o, ""));
    EXPECT_EQ(std::filesystem::path(five[4]).filename(), "track-0004.yaml");
}

struct BadOptions {
    const char* name;
    TrackOptions options;
    int count;
    const char* message_part;
};

class TrackErrors : public ::testing::TestWithParam<BadOptions> {};

TEST_P(TrackErrors, SayWhichOptionToChange) {
    const BadOptions& c = GetParam();
    scratch::Dir dir;
    try {
        write_tracks("out", 1, c.count, c.options, "");
        FAIL() << "no error";
    } catch (const TrackError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
}

TrackOptions bad(void (*change)(TrackOptions&)) {
    TrackOptions o;
    change(o);
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackErrors,
    ::testing::Values(
        BadOptions{"zero_radius", bad([](TrackOptions& o) { o.min_radius_m = 0; }), 1,
                   "--min-radius"},
        BadOptions{"nan_radius", bad([](TrackOptions& o) { o.min_radius_m = NAN; }), 1,
                   "--min-radius"},
        BadOptions{"max_radius_below_min", bad([](TrackOptions& o) { o.max_radius_m = 0.1; }), 1,
                   "--max-radius"},
        BadOptions{"lengths_reversed", bad([](TrackOptions& o) { o.min_length_m = 7; }), 1,
                   "--min-length"},
        BadOptions{"negative_clearance", bad([](TrackOptions& o) { o.min_clearance_m = -1; }), 1,
                   "--min-clearance"},
        BadOptions{"zero_lap_speed", bad([](TrackOptions& o) { o.lap_speed_m_s = 0; }), 1,
                   "--lap-speed"},
        BadOptions{"zero_count", TrackOptions{}, 0, "--count"},
        // Curves of 2 m cannot close a loop of at most 3 m.
        BadOptions{"impossible", bad([](TrackOptions& o) {
                       o.min_radius_m = 2;
                       o.max_radius_m = 2;
                       o.min_length_m = 2;
                       o.max_length_m = 3;
                   }),
                   1, "fits the options"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace linesim
