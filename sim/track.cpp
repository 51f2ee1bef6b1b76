#include "sim/track.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sim {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Bounds used to pass over segments are widened by this much [m], far more than the rounding
// of the exact formulas, so that no segment that could win is ever passed over.
constexpr double kBoundSlack_m = 1e-9;

double wrap_positive(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// Segments per leaf of the tree.
constexpr int kLeafSize = 4;

// The nearest that any point of `seg` can lie to `s_hint` along its line [m] (0 when the hint
// falls on the segment); on a closed line of length `len`, around the loop the short way too.
double least_gap_along(const TrackSegment& seg, double s_hint, double len, bool closed) {
    const double s1 = seg.s0_m + seg.length_m;
    if (!(s_hint < seg.s0_m || s_hint > s1)) {
        return 0;  // also for a NaN hint, which bounds nothing
    }
    const double a = std::fabs(seg.s0_m - s_hint);
    const double b = std::fabs(s1 - s_hint);
    const double least = std::min(a, b);
    return closed ? std::min(least, len - std::max(a, b)) : least;
}

}  // namespace

std::array<double, 4> segment_box(const TrackSegment& s) {
    std::array<double, 4> b{};
    const auto add = [&b](double x, double z) {
        b[0] = std::min(b[0], x);
        b[1] = std::max(b[1], x);
        b[2] = std::min(b[2], z);
        b[3] = std::max(b[3], z);
    };
    if (!s.is_arc) {
        b = {s.x0_m, s.x0_m, s.z0_m, s.z0_m};
        add(s.x0_m + s.length_m * s.dx, s.z0_m + s.length_m * s.dz);
    } else {
        b = {s.first_x_m, s.first_x_m, s.first_z_m, s.first_z_m};
        add(s.last_x_m, s.last_z_m);
        const double side = s.angle_rad > 0 ? 1.0 : -1.0;
        for (int k = 0; k < 4; ++k) {
            // Points c + side * r * (sin a, cos a) at a = k * 90 degrees.
            const double a = k * 0.5 * std::numbers::pi;
            if (std::fabs(s.angle_rad) >= kTwoPi ||
                wrap_positive(side * (a - s.heading0_rad)) <= std::fabs(s.angle_rad)) {
                add(s.cx_m + side * s.radius_m * std::sin(a),
                    s.cz_m + side * s.radius_m * std::cos(a));
            }
        }
    }
    // Widened for rounding: the box may be larger, never smaller.
    const double pad = 1e-9 * (1.0 + std::max({std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]),
                                               std::fabs(b[3]), s.radius_m}));
    return {b[0] - pad, b[1] + pad, b[2] - pad, b[3] + pad};
}

Pose2 segment_end(const SegmentDesc& seg, const Pose2& p) {
    Pose2 e = p;
    if (seg.kind == SegmentDesc::Kind::corner) {
        e.heading_rad = p.heading_rad + seg.angle_rad;
        return e;
    }
    if (seg.kind == SegmentDesc::Kind::straight || seg.kind == SegmentDesc::Kind::gap) {
        e.x_m = p.x_m + seg.length_m * std::cos(p.heading_rad);
        e.z_m = p.z_m - seg.length_m * std::sin(p.heading_rad);
        return e;
    }
    const double side = seg.angle_rad > 0 ? 1.0 : -1.0;
    // Centre lies `radius` to the side the arc turns to; left of heading h is (-sin h, -cos h).
    const double cx = p.x_m - side * seg.radius_m * std::sin(p.heading_rad);
    const double cz = p.z_m - side * seg.radius_m * std::cos(p.heading_rad);
    e.heading_rad = p.heading_rad + seg.angle_rad;
    e.x_m = cx + side * seg.radius_m * std::sin(e.heading_rad);
    e.z_m = cz + side * seg.radius_m * std::cos(e.heading_rad);
    return e;
}

Closest closest_on_segment(const TrackSegment& seg, double x, double z) {
    if (!seg.is_arc) {
        const double t =
            std::clamp((x - seg.x0_m) * seg.dx + (z - seg.z0_m) * seg.dz, 0.0, seg.length_m);
        const double ex = x - (seg.x0_m + t * seg.dx);
        const double ez = z - (seg.z0_m + t * seg.dz);
        return {length2(ex, ez), seg.s0_m + t};
    }
    const double side = seg.angle_rad > 0 ? 1.0 : -1.0;
    const double vx = x - seg.cx_m;
    const double vz = z - seg.cz_m;
    const double rho = length2(vx, vz);
    const double alpha = std::atan2(side * vx, side * vz);
    const double sweep = std::fabs(seg.angle_rad);
    const double rel = wrap_positive(side * (alpha - seg.heading0_rad));
    if (sweep >= kTwoPi || rel <= sweep) {
        return {std::fabs(rho - seg.radius_m), seg.s0_m + rel * seg.radius_m};
    }
    // Outside the sweep: the nearer end point.
    const double d0 = length2(x - seg.first_x_m, z - seg.first_z_m);
    const double d1 = length2(x - seg.last_x_m, z - seg.last_z_m);
    return d0 <= d1 ? Closest{d0, seg.s0_m} : Closest{d1, seg.s0_m + seg.length_m};
}

Pose2 line_end(const LineDesc& line) {
    Pose2 p = line.start;
    for (const SegmentDesc& seg : line.segments) {
        p = segment_end(seg, p);
    }
    return p;
}

bool line_closes(const LineDesc& line) {
    const Pose2 p = line_end(line);
    const Pose2& a = line.start;
    const double turn = wrap_positive(p.heading_rad - a.heading_rad + 0.5 * kTwoPi) - 0.5 * kTwoPi;
    return length2(p.x_m - a.x_m, p.z_m - a.z_m) < 1e-3 && std::fabs(turn) < 0.02;
}

Track::Track(const std::vector<LineDesc>& lines) {
    line_begin_.push_back(0);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        Pose2 p = lines[li].start;
        double s = 0;
        for (const SegmentDesc& desc : lines[li].segments) {
            TrackSegment t;
            t.line = static_cast<int>(li);
            t.width_m = desc.width_m;
            t.color = desc.color;
            t.s0_m = s;
            if (desc.kind != SegmentDesc::Kind::arc) {
                t.x0_m = p.x_m;
                t.z0_m = p.z_m;
                t.dx = std::cos(p.heading_rad);
                t.dz = -std::sin(p.heading_rad);
                t.length_m = desc.kind == SegmentDesc::Kind::corner ? 0.0 : desc.length_m;
                t.drawn = desc.kind != SegmentDesc::Kind::gap;
            } else {
                const double side = desc.angle_rad > 0 ? 1.0 : -1.0;
                t.is_arc = true;
                t.radius_m = desc.radius_m;
                t.angle_rad = desc.angle_rad;
                t.heading0_rad = p.heading_rad;
                t.cx_m = p.x_m - side * desc.radius_m * std::sin(p.heading_rad);
                t.cz_m = p.z_m - side * desc.radius_m * std::cos(p.heading_rad);
                t.length_m = desc.radius_m * std::fabs(desc.angle_rad);
                const double h1 = t.heading0_rad + t.angle_rad;
                t.first_x_m = t.cx_m + side * t.radius_m * std::sin(t.heading0_rad);
                t.first_z_m = t.cz_m + side * t.radius_m * std::cos(t.heading0_rad);
                t.last_x_m = t.cx_m + side * t.radius_m * std::sin(h1);
                t.last_z_m = t.cz_m + side * t.radius_m * std::cos(h1);
            }
            segments_.push_back(t);
            s += t.length_m;
            p = segment_end(desc, p);
        }
        line_begin_.push_back(static_cast<int>(segments_.size()));
        lengths_.push_back(s);
        closed_.push_back(line_closes(lines[li]));
    }
    // Side markers: a straight bar beside the line, parallel to it where it stands.
    for (std::size_t li = 0; li < lines.size(); ++li) {
        for (const MarkerDesc& m : lines[li].markers) {
            const Pose2 at = pose_at(static_cast<int>(li), m.at_m);
            TrackSegment t;
            t.line = static_cast<int>(li);
            t.width_m = m.width_m;
            t.color = m.color;
            t.dx = std::cos(at.heading_rad);
            t.dz = -std::sin(at.heading_rad);
            // Left of heading h is (-sin h, -cos h) in (x, z).
            const double cx = at.x_m - m.side * m.offset_m * std::sin(at.heading_rad);
            const double cz = at.z_m - m.side * m.offset_m * std::cos(at.heading_rad);
            t.x0_m = cx - 0.5 * m.length_m * t.dx;
            t.z0_m = cz - 0.5 * m.length_m * t.dz;
            t.length_m = m.length_m;
            marks_.push_back(t);
        }
    }
    // line_begin_ holds each line's end too: [0, end of line 0, end of line 1, ...].
    std::vector<std::array<double, 4>> boxes;
    for (const TrackSegment& seg : segments_) {
        boxes.push_back(segment_box(seg));
        order_.push_back(static_cast<int>(order_.size()));
    }
    if (!segments_.empty()) {
        nodes_.push_back(Node{});
        build(0, 0, static_cast<int>(segments_.size()), boxes);
    }
}

std::vector<TrackSegment> Track::drawn_segments() const {
    std::vector<TrackSegment> out;
    for (const TrackSegment& t : segments_) {
        if (t.drawn) {
            out.push_back(t);
        }
    }
    out.insert(out.end(), marks_.begin(), marks_.end());
    return out;
}

Pose2 Track::pose_at(int line, double s_m) const {
    const int begin = line_begin_[line], end = line_begin_[line + 1];
    if (begin == end) {
        return {};
    }
    int i = begin;
    while (i + 1 < end && segments_[i + 1].s0_m <= s_m) {
        ++i;
    }
    const TrackSegment& seg = segments_[i];
    const double d = std::clamp(s_m - seg.s0_m, 0.0, seg.length_m);
    Pose2 p;
    if (!seg.is_arc) {
        p.x_m = seg.x0_m + seg.dx * d;
        p.z_m = seg.z0_m + seg.dz * d;
        p.heading_rad = std::atan2(-seg.dz, seg.dx);  // moving along (cos h, -sin h)
    } else {
        const double side = seg.angle_rad > 0 ? 1.0 : -1.0;
        p.heading_rad = seg.heading0_rad + side * d / seg.radius_m;
        p.x_m = seg.cx_m + side * seg.radius_m * std::sin(p.heading_rad);
        p.z_m = seg.cz_m + side * seg.radius_m * std::cos(p.heading_rad);
    }
    return p;
}

void Track::build(int at, int begin, int end, std::vector<std::array<double, 4>>& boxes) {
    Node node{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, begin, end - begin};
    for (int k = begin; k < end; ++k) {
        const auto& b = boxes[order_[k]];
        node.x0_m = std::min(node.x0_m, b[0]);
        node.x1_m = std::max(node.x1_m, b[1]);
        node.z0_m = std::min(node.z0_m, b[2]);
        node.z1_m = std::max(node.z1_m, b[3]);
    }
    if (end - begin <= kLeafSize) {
        nodes_[at] = node;
        return;
    }
    // Split at the median of the box centres along the longer side.
    const int axis = node.x1_m - node.x0_m >= node.z1_m - node.z0_m ? 0 : 2;
    const int mid = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](int a, int b) {
                         const double ca = boxes[a][axis] + boxes[a][axis + 1];
                         const double cb = boxes[b][axis] + boxes[b][axis + 1];
                         return ca < cb || (ca == cb && a < b);
                     });
    const int left = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{});
    nodes_.push_back(Node{});
    node.first = left;
    node.count = 0;
    nodes_[at] = node;
    build(left, begin, mid, boxes);
    build(left + 1, mid, end, boxes);
}

template <typename Keep, typename Accept>
void Track::nearest_in_tree(double x, double z, int first, Keep keep, Accept accept, double& best,
                            int& best_i) const {
    const auto rank = [first](int i) { return i == first ? -1 : i; };
    const auto box_distance = [x, z](const Node& n) {
        const double dx = std::max({n.x0_m - x, 0.0, x - n.x1_m});
        const double dz = std::max({n.z0_m - z, 0.0, z - n.z1_m});
        return length2(dx, dz);
    };
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        if (box_distance(n) > best + kBoundSlack_m) {
            continue;
        }
        if (n.count > 0) {
            for (int k = n.first; k < n.first + n.count; ++k) {
                const int i = order_[k];
                if (i == first || !keep(i)) {
                    continue;
                }
                const TrackSegment& seg = segments_[i];
                // Every point of an arc lies on its circle, so |rho - r| is a lower bound.
                if (seg.is_arc && std::fabs(length2(x - seg.cx_m, z - seg.cz_m) - seg.radius_m) >
                                      best + kBoundSlack_m) {
                    continue;
                }
                const Closest c = closest_on_segment(seg, x, z);
                if (!accept(c)) {
                    continue;
                }
                const double d = c.distance_m;
                if (d < best || (d == best && best_i >= 0 && rank(i) < rank(best_i))) {
                    best = d;
                    best_i = i;
                }
            }
            continue;
        }
        // Nearer child last on the stack, so it is searched first.
        const int l = n.first;
        const bool left_nearer = box_distance(nodes_[l]) <= box_distance(nodes_[l + 1]);
        stack[top++] = left_nearer ? l + 1 : l;
        stack[top++] = left_nearer ? l : l + 1;
    }
}

double Track::distance_to_line(double x, double z, int* nearest) const {
    double best = std::numeric_limits<double>::infinity();
    int best_i = -1;
    const int n = static_cast<int>(segments_.size());
    const int first = nearest != nullptr && *nearest >= 0 && *nearest < n ? *nearest : -1;
    if (first >= 0) {
        best = closest_on_segment(segments_[first], x, z).distance_m;
        best_i = first;
    }
    if (n > 0) {
        nearest_in_tree(
            x, z, first, [](int) { return true; }, [](const Closest&) { return true; }, best,
            best_i);
    }
    if (nearest != nullptr) {
        *nearest = best_i;
    }
    return best;
}

double Track::locate(int line, double x, double z, double s_hint, double window) const {
    const double len = lengths_[line];
    const int begin = line_begin_[line];
    const int end = line_begin_[line + 1];
    double best_d = std::numeric_limits<double>::infinity();
    if (window >= 0) {
        // The segments whose range of arc length comes within the window of the hint (around
        // the loop for a closed line), found by bisection: ranges are in order along the line.
        // A margin far above rounding keeps every segment the exact test below would take.
        const double reach = window + kBoundSlack_m + 1e-6;
        std::array<std::pair<int, int>, 3> runs{};
        int run_count = 0;
        const auto run_of = [&](double lo, double hi) {
            // First segment ending at or after lo, through the last starting at or before hi.
            const auto first = std::lower_bound(
                segments_.begin() + begin, segments_.begin() + end, lo,
                [](const TrackSegment& t, double v) { return t.s0_m + t.length_m < v; });
            const auto last =
                std::upper_bound(first, segments_.begin() + end, hi,
                                 [](double v, const TrackSegment& t) { return v < t.s0_m; });
            if (first != last) {
                runs[run_count++] = {static_cast<int>(first - segments_.begin()),
                                     static_cast<int>(last - segments_.begin())};
            }
        };
        if (closed_[line] && 2 * reach >= len) {
            runs[run_count++] = {begin, end};
        } else {
            run_of(s_hint - reach, s_hint + reach);
            if (closed_[line]) {
                run_of(s_hint - reach + len, s_hint + reach + len);
                run_of(s_hint - reach - len, s_hint + reach - len);
            }
        }
        // The nearest of them whose closest point lies within the window, through the tree
        // (a window may hold thousands of small segments); ties go to the first in order, as
        // in the search over every segment.
        const auto keep = [&](int i) {
            bool in_run = false;
            for (int r = 0; r < run_count; ++r) {
                in_run = in_run || (i >= runs[r].first && i < runs[r].second);
            }
            if (!in_run) {
                return false;
            }
            return least_gap_along(segments_[i], s_hint, len, closed_[line]) <=
                   window + kBoundSlack_m;
        };
        const auto within = [&](const Closest& c) {
            double gap = std::fabs(c.s_m - s_hint);
            if (closed_[line]) {
                gap = std::min(gap, len - gap);
            }
            return gap <= window;
        };
        int best_i = -1;
        nearest_in_tree(x, z, -1, keep, within, best_d, best_i);
        if (best_i >= 0) {
            return closest_on_segment(segments_[best_i], x, z).s_m;
        }
    }
    // The whole line: its nearest segment, the first in order among equals.
    int best_i = -1;
    nearest_in_tree(
        x, z, -1, [line, this](int i) { return segments_[i].line == line; },
        [](const Closest&) { return true; }, best_d, best_i);
    return best_i >= 0 ? closest_on_segment(segments_[best_i], x, z).s_m : s_hint;
}

double Track::distance_to_line_linear(double x, double z, int* nearest) const {
    double best = std::numeric_limits<double>::infinity();
    int best_i = -1;
    const auto visit = [&](int i) {
        const TrackSegment& seg = segments_[i];
        // Every point of an arc lies on its circle, so |rho - r| is a lower bound.
        if (seg.is_arc &&
            std::fabs(length2(x - seg.cx_m, z - seg.cz_m) - seg.radius_m) > best + kBoundSlack_m) {
            return;
        }
        const double d = closest_on_segment(seg, x, z).distance_m;
        if (d < best) {
            best = d;
            best_i = i;
        }
    };
    const int n = static_cast<int>(segments_.size());
    const int first = nearest != nullptr && *nearest >= 0 && *nearest < n ? *nearest : -1;
    if (first >= 0) {
        visit(first);
    }
    for (int i = 0; i < n; ++i) {
        if (i != first) {
            visit(i);
        }
    }
    if (nearest != nullptr) {
        *nearest = best_i;
    }
    return best;
}

double Track::locate_linear(int line, double x, double z, double s_hint, double window) const {
    const double len = lengths_[line];
    double best_d = std::numeric_limits<double>::infinity();
    double best_s = s_hint;
    for (int pass = 0; pass < 2 && !std::isfinite(best_d); ++pass) {
        for (const TrackSegment& seg : segments_) {
            if (seg.line != line) {
                continue;
            }
            if (pass == 0 && window >= 0) {
                if (least_gap_along(seg, s_hint, len, closed_[line]) > window + kBoundSlack_m) {
                    continue;
                }
            }
            const Closest c = closest_on_segment(seg, x, z);
            if (pass == 0 && window >= 0) {
                double gap = std::fabs(c.s_m - s_hint);
                if (closed_[line]) {
                    gap = std::min(gap, len - gap);
                }
                if (gap > window) {
                    continue;
                }
            }
            if (c.distance_m < best_d) {
                best_d = c.distance_m;
                best_s = c.s_m;
            }
        }
    }
    return best_s;
}

}  // namespace sim
