// The lines of a world as exact geometry: chains of straight and arc segments in the floor
// plane. Used to draw the floor and to measure how well the robot follows: the distance from a
// point to the nearest line's centre, and the progress along a closed line (laps).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "sim/world_desc.hpp"

namespace sim {

// sqrt(a^2 + b^2): the library's hypot guards against overflow at several times the cost,
// and our lengths are metres on a floor.
inline double length2(double a, double b) {
    return std::sqrt(a * a + b * b);
}

struct TrackSegment {
    bool is_arc = false;
    // Straight: from (x0, z0) along the unit vector (dx, dz) for `length_m`.
    // Arc: centre (cx, cz), radius, points c + side * r * (sin a, cos a) for a from
    // `heading0_rad` to heading0_rad + angle_rad (side = +1 for left turns, -1 for right).
    double x0_m = 0, z0_m = 0, dx = 0, dz = 0;
    double cx_m = 0, cz_m = 0, radius_m = 0, heading0_rad = 0, angle_rad = 0;
    double first_x_m = 0, first_z_m = 0;  // arc: its first and last point
    double last_x_m = 0, last_z_m = 0;
    double length_m = 0;
    double s0_m = 0;  // arc length from the start of its line
    double width_m = 0;
    Rgb color;
    int line = 0;  // index of its line
};

// The closest point of a segment to a query point.
struct Closest {
    double distance_m = 0;  // to the segment's centre curve
    double s_m = 0;         // arc length of the closest point from the start of its line
};

Closest closest_on_segment(const TrackSegment& seg, double x_m, double z_m);

// [x0, x1, z0, z1] [m] holding every point of the segment's centre curve (for an arc its end
// points and the points of its circle farthest along +-x and +-z that the sweep passes),
// widened a little for rounding: never smaller than the curve.
std::array<double, 4> segment_box(const TrackSegment& seg);

// End pose of a segment given its start pose (exact).
Pose2 segment_end(const SegmentDesc& seg, const Pose2& start);

class Track {
  public:
    explicit Track(const std::vector<LineDesc>& lines);

    bool empty() const { return segments_.empty(); }
    const std::vector<TrackSegment>& segments() const { return segments_; }

    // Distance [m] from (x, z) to the nearest line's centre: the smallest distance to any
    // segment. Arcs whose circle alone is farther than the best so far are passed over without
    // their exact distance (it needs an atan2); `nearest`, when given, names the segment to try
    // first (e.g. the nearest one last time, -1 for none) and receives the nearest one.
    double distance_to_line(double x_m, double z_m, int* nearest = nullptr) const;

    // Length [m] of line `line` and whether it ends where it starts, facing the same way.
    double line_length(int line) const { return lengths_[line]; }
    bool line_closed(int line) const { return closed_[line]; }

    // The arc length [m] along line `line` of the point closest to (x, z) among those within
    // `window_m` of `s_hint_m` (measured around the loop for a closed line), so that a robot
    // is followed through a crossing instead of jumping to the other branch. A negative window
    // searches the whole line. Segments whose whole range of arc length lies outside the
    // window are passed over without their exact closest point.
    double locate(int line, double x_m, double z_m, double s_hint_m, double window_m) const;

    // The straightforward twins of the two queries above, visiting every segment in order:
    // the same results, for tests and benchmarks to hold the fast ones against.
    double distance_to_line_linear(double x_m, double z_m, int* nearest = nullptr) const;
    double locate_linear(int line, double x_m, double z_m, double s_hint_m, double window_m) const;

  private:
    // A bounding-volume tree over the segments' boxes: a node's box holds its children's, a
    // leaf names a run of order_. Queries descend nearer child first and pass over any box
    // farther than the best distance so far, so a step costs about the logarithm of the number
    // of segments instead of all of them.
    struct Node {
        double x0_m, x1_m, z0_m, z1_m;
        int first;  // leaf: first index into order_; inner: index of the left child
        int count;  // leaf: number of segments (> 0); inner: 0, right child is first + 1
    };
    void build(int at, int begin, int end, std::vector<std::array<double, 4>>& boxes);
    // The nearest segment to (x, z) among those that `keep` (by index) and `accept` (by
    // closest point) let through, ties to the lower rank (`first` before all others, then by
    // index). best/best_i carry in the start and receive the result.
    template <typename Keep, typename Accept>
    void nearest_in_tree(double x, double z, int first, Keep keep, Accept accept, double& best,
                         int& best_i) const;

    std::vector<TrackSegment> segments_;
    std::vector<double> lengths_;
    std::vector<bool> closed_;
    std::vector<int> line_begin_;  // segments of line l: [line_begin_[l], line_begin_[l + 1])
    std::vector<Node> nodes_;
    std::vector<int> order_;
};

}  // namespace sim
