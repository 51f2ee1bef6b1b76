// Random closed tracks for robustness campaigns, written as world files.
//
// A track is (unless on tiles, below) a star-shaped polygon (5 to 10 corners at jittered angles and
// random distances from a centre, so some corners turn the other way) whose corners are rounded by
// arcs tangent to both edges: straights and arcs only, so the line is smooth (tangent everywhere)
// and every curve has a radius of at least `min_radius_m`. A candidate is kept only when its
// length lies in range, every two points of it that lie at least 2 * min_clearance_m apart
// along the line are at least min_clearance_m apart on the floor, and no shorter stretch turns
// into a loop (so it never crosses or comes close to itself); otherwise the next candidate is
// drawn. Track `index` of seed `seed`
// comes from its own random stream, so the first 10 tracks of a seed are the same whatever
// the count asked for, on every platform (no library distributions are used).
//
// On tiles (`tile_m`), a track is the boundary of a random hole-free set of tiles on a small
// grid, no two of them touching at a corner only: a simple loop of tile edges, drawn through
// the centres of the course's tiles, with a 90-degree corner wherever it turns and a gap in
// the middle of some tiles' straights.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace linesim {

struct TrackOptions {
    double min_radius_m = 0.15;     // smallest curvature radius
    double max_radius_m = 0.6;      // corners are rounded with radii drawn up to this
    double min_length_m = 2.5;      // length of the line, closed loop
    double max_length_m = 6.0;      //
    double min_clearance_m = 0.12;  // between parts of the line that are not neighbours
    double line_width_m = 0.02;
    // The world's duration is the time a lap takes at this speed, rounded up to whole seconds,
    // so a robot as fast as the project's controller (0.0966 m/s on straights) has time for a
    // lap and some margin.
    double lap_speed_m_s = 0.08;
    // Competition rules (linesim/tracks/rules.hpp) the generator keeps when set:
    double min_piece_m = 0;          // every straight and arc at least this long
    bool curvature_markers = false;  // a left side marker at every change of curvature
    // Tracks on square tiles of this pitch (instead of rounded polygons): straights along the
    // tiles' edges through their centres, 90-degree corners, and gaps.
    double tile_m = 0;
    double gap_chance = 0.3;  // of a tile's straight holding a gap
    double min_gap_m = 0.05, max_gap_m = 0.20;
};

// Options that cannot give a track, or a generator that found none. what() is one line.
class TrackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One piece of the line, as the world file writes it.
struct TrackPiece {
    bool is_arc = false;
    double length_m = 0;   // straight, gap
    double angle_deg = 0;  // arc, corner: positive turns left
    double radius_m = 0;   // arc
    std::string color;     // "red", "yellow" or "blue"
    bool is_corner = false;
    bool is_gap = false;
};

struct GeneratedTrack {
    std::string name;  // "track-0007"
    double start_x_m = 0, start_z_m = 0, start_heading_deg = 0;
    std::vector<TrackPiece> pieces;
    double length_m = 0;
    double min_radius_m = 0;     // smallest arc radius used
    double min_clearance_m = 0;  // smallest distance found between non-neighbouring parts
    // The floor: the track's bounding box with a margin.
    double floor_center_x_m = 0, floor_center_z_m = 0, floor_size_x_m = 0, floor_size_z_m = 0;
    double duration_s = 0;
    std::vector<double> markers_m;  // left side markers, along the line
};

// Throws TrackError when the options are out of range or contradict each other.
void check_track_options(const TrackOptions& options);

// Track `index` (0-based) of `seed`. Throws TrackError when no candidate fits the options.
GeneratedTrack generate_track(std::uint64_t seed, int index, const TrackOptions& options);

// The world file of a track: floor, line, robot start on the line facing along it, duration.
// `origin` is written into the header comment (e.g. the command that made it).
std::string track_world_yaml(const GeneratedTrack& track, const TrackOptions& options,
                             const std::string& origin);

// Writes tracks 0 .. count-1 of `seed` as DIR/track-NNNN.yaml (creating DIR) and returns their
// paths. With `only_missing`, files already there are left alone (they hold the same track).
// Each file appears whole (written aside, then renamed), so processes writing the same tracks
// at once do no harm. Throws TrackError for bad options or a file that cannot be written.
std::vector<std::string> write_tracks(const std::string& dir, std::uint64_t seed, int count,
                                      const TrackOptions& options, const std::string& origin,
                                      bool only_missing = false);

}  // namespace linesim
