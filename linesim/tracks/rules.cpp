// The validator walks each line's segments once for the rules on single elements and on what
// lies between them (curvature changes, straights before corners and gaps), then finds
// crossings from points every 2 mm along every line: pairs of short chords that intersect,
// found through a grid of 2 cm cells, between parts of the lines more than 2 cm apart along
// them.
#include "linesim/tracks/rules.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "sim/track.hpp"

namespace linesim {
namespace {

// kSample_m spaces the crossing samples; kCell_m is both the grid cell side and the along-line
// distance inside which chords of one line count as neighbours.
constexpr double kRadToDeg = 180 / std::numbers::pi;
constexpr double kSample_m = 0.002;
constexpr double kCell_m = 0.02;

// Three significant digits, so 89.5 prints as "89.5" and 0.1234 as "0.123".
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// Millimetre precision with the unit, as used in every length in the violation texts.
std::string m(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f m", v);
    return buf;
}

// A piece of a line as the rules see it.
struct Piece {
    sim::SegmentDesc::Kind kind;
    double s0_m, length_m;
    double curvature;  // 1/m, signed; 0 for straights and gaps
    double angle_deg;  // corners and arcs
    double radius_m;
    sim::Pose2 start;
};

// Walks the segments once, accumulating distance and pose through segment_end. An arc's length is
// radius times the absolute angle, e.g. radius 0.1 m and angle pi/2 give 0.157 m, with curvature
// 1/radius signed like the angle; corners keep length and curvature 0; every other kind takes the
// segment's own length.
std::vector<Piece> pieces_of(const sim::LineDesc& line) {
    std::vector<Piece> out;
    sim::Pose2 p = line.start;
    double s = 0;
    for (const sim::SegmentDesc& seg : line.segments) {
        Piece k{seg.kind, s, 0, 0, seg.angle_rad * kRadToDeg, seg.radius_m, p};
        switch (seg.kind) {
            case sim::SegmentDesc::Kind::arc:
                k.length_m = seg.radius_m * std::fabs(seg.angle_rad);
                k.curvature = (seg.angle_rad > 0 ? 1 : -1) / seg.radius_m;
                break;
            case sim::SegmentDesc::Kind::corner:
                break;
            default:
                k.length_m = seg.length_m;
        }
        out.push_back(k);
        s += k.length_m;
        p = sim::segment_end(seg, p);
    }
    return out;
}

// Gaps count as straight here, for the straight around a crossing, while the straight-before check
// counts only drawn straights.
bool is_straight(const Piece& p) {
    return p.kind == sim::SegmentDesc::Kind::straight || p.kind == sim::SegmentDesc::Kind::gap;
}

// Runs the per-line rules for each line in turn and then the crossings; add reports on whatever
// line line_ holds at the time, so line_ must be set before each add.
class Checker {
  public:
    Checker(const RuleSet& r, const sim::WorldDesc& w) : r_(r), w_(w), track_(w.lines) {}

    std::vector<Violation> run() {
        for (std::size_t i = 0; i < w_.lines.size(); ++i) {
            line_ = static_cast<int>(i);
            check_line(w_.lines[i]);
        }
        check_crossings();
        // out_ is moved out, so a Checker yields its violations from a single run.
        return std::move(out_);
    }

  private:
    void add(double s, const std::string& rule, const std::string& detail) {
        // The x and z of a violation come from the track's pose at s on the current line.
        const sim::Pose2 at = track_.pose_at(line_, s);
        out_.push_back({line_, s, at.x_m, at.z_m, rule, detail});
    }

    void check_line(const sim::LineDesc& line) {
        const std::vector<Piece> ps = pieces_of(line);
        // On a closed line the checks below wrap from the last piece to the first.
        const bool closed = track_.line_closed(line_);
        const double len = track_.line_length(line_);
        for (std::size_t k = 0; k < ps.size(); ++k) {
            const Piece& p = ps[k];
            using K = sim::SegmentDesc::Kind;
            if (p.kind == K::arc) {
                if (!r_.arcs) {
                    add(p.s0_m, "arcs",
                        "an arc, where only straights, corners and gaps are allowed");
                } else if (p.radius_m < r_.min_radius_m) {
                    add(p.s0_m, "min-radius",
                        "arc radius " + m(p.radius_m) + ", below " + m(r_.min_radius_m) + " by " +
                            m(r_.min_radius_m - p.radius_m));
                }
            }
            if (p.kind == K::corner) {
                if (!r_.corners) {
                    add(p.s0_m, "corners",
                        "a corner of " + num(p.angle_deg) + " deg, where no corners are allowed");
                } else if (std::fabs(std::fabs(p.angle_deg) - r_.corner_deg) >
                           kCornerTolerance_deg) {
                    add(p.s0_m, "corner-angle",
                        "a corner of " + num(p.angle_deg) + " deg, " + num(r_.corner_deg) +
                            " deg required: off by " +
                            num(std::fabs(std::fabs(p.angle_deg) - r_.corner_deg)) + " deg");
                }
            }
            if (p.kind == K::gap) {
                if (!r_.gaps) {
                    add(p.s0_m, "gaps",
                        "a gap of " + m(p.length_m) + ", where no gaps are allowed");
                } else if (p.length_m > r_.max_gap_m) {
                    add(p.s0_m, "gap-length",
                        "a gap of " + m(p.length_m) + ", above " + m(r_.max_gap_m) + " by " +
                            m(p.length_m - r_.max_gap_m));
                }
            }
            if ((p.kind == K::corner || p.kind == K::gap) && r_.straight_before_m > 0) {
                // Drawn straight just before it, back to the previous other element.
                double run = 0;
                // Walks back over drawn straights only; any other piece ends the run, and on an
                // open line reaching the start makes the run infinite so nothing is flagged there.
                // Example: arc, straight 0.03 m, corner with 0.05 m required gives run 0.03,
                // flagged below by 0.02; on a closed line the walk wraps and stops at latest at
                // the piece itself.
                for (std::size_t n = 1; n <= ps.size(); ++n) {
                    if (k < n && !closed) {
                        run = HUGE_VAL;  // the line's start: nothing comes before it
                        break;
                    }
                    const Piece& q = ps[(k + ps.size() - n) % ps.size()];
                    if (q.kind != K::straight) {
                        break;
                    }
                    run += q.length_m;
                }
                if (run < r_.straight_before_m) {
                    add(p.s0_m, "straight-before",
                        m(run) + " of straight before this " +
                            (p.kind == K::corner ? "corner" : "gap") + ", below " +
                            m(r_.straight_before_m) + " by " + m(r_.straight_before_m - run));
                }
            }
        }
        // The tile grid is checked only when the rule set gives a tile pitch.
        if (r_.tile_m > 0) {
            check_grid(ps);
        }
        if (r_.min_curvature_gap_m > 0 || r_.markers_at_curvature) {
            check_curvature_changes(line, ps, closed, len);
        }
    }

    // Corners at the centres of square tiles: every corner a whole number of tiles from the
    // first along x and z.
    void check_grid(const std::vector<Piece>& ps) {
        // The line's first corner is the reference. The offset is the larger of the x and z
        // distances to the nearest whole number of tiles: with 0.30 m tiles and dx 0.605 m, round
        // gives 2 and the offset 0.005 m exceeds the 1 mm tolerance.
        const Piece* first = nullptr;
        for (const Piece& p : ps) {
            if (p.kind != sim::SegmentDesc::Kind::corner) {
                continue;
            }
            if (first == nullptr) {
                first = &p;
                continue;
            }
            const double dx = p.start.x_m - first->start.x_m;
            const double dz = p.start.z_m - first->start.z_m;
            const double off = std::max(std::fabs(dx - r_.tile_m * std::round(dx / r_.tile_m)),
                                        std::fabs(dz - r_.tile_m * std::round(dz / r_.tile_m)));
            if (off > kGridTolerance_m) {
                add(p.s0_m, "tile-grid",
                    "a corner " + m(off) + " off the grid of " + m(r_.tile_m) + " tiles");
            }
        }
    }

    void check_curvature_changes(const sim::LineDesc& line, const std::vector<Piece>& ps,
                                 bool closed, double len) {
        // Where the curvature changes: between pieces of different curvature (a corner is a
        // change of its own).
        std::vector<double> at;
        const std::size_t n = ps.size();
        const auto curv = [](const Piece& p) {
            // A corner gets infinite curvature so it differs from both neighbours, and the extra
            // kind test below also counts two corners in a row.
            return p.kind == sim::SegmentDesc::Kind::corner ? HUGE_VAL : p.curvature;
        };
        for (std::size_t k = 0; k < n; ++k) {
            // The pair of last and first piece is looked at only on a closed line, and its change
            // is recorded at distance 0.
            if (k + 1 < n || closed) {
                const Piece& a = ps[k];
                const Piece& b = ps[(k + 1) % n];
                if (curv(a) != curv(b) || a.kind == sim::SegmentDesc::Kind::corner) {
                    const double s = k + 1 < n ? b.s0_m : 0.0;
                    // Zero-length corners put several changes at the same distance; only one is
                    // kept per place, and the sort afterwards moves the wrapped 0 entry to the
                    // front.
                    if (at.empty() || std::fabs(at.back() - s) > 1e-9) {
                        at.push_back(s);
                    }
                }
            }
        }
        std::sort(at.begin(), at.end());
        if (r_.min_curvature_gap_m > 0) {
            for (std::size_t k = 0; k < at.size(); ++k) {
                if (k == 0 && !closed) {
                    continue;
                }
                // On a closed line the first change is measured from the last one a lap back:
                // length 2.0 m with changes at 0.05 and 1.98 gives prev -0.02 and 0.07 m apart. On
                // an open line the first change has nothing before it and is skipped.
                const double prev = k == 0 ? at.back() - len : at[k - 1];
                const double apart = at[k] - prev;
                // A lone change is never flagged, since its only neighbour would be itself one lap
                // away.
                if (at.size() > 1 && apart < r_.min_curvature_gap_m - 1e-9) {
                    add(at[k], "curvature-spacing",
                        "curvature changes " + m(apart) + " apart, below " +
                            m(r_.min_curvature_gap_m) + " by " + m(r_.min_curvature_gap_m - apart));
                }
            }
        }
        if (r_.markers_at_curvature) {
            for (const double s : at) {
                bool found = false;
                for (const sim::MarkerDesc& mk : line.markers) {
                    // Marker distance wraps round a closed line, and one marker within reach is
                    // enough for a change.
                    double d = std::fabs(mk.at_m - s);
                    if (closed) {
                        d = std::min(d, len - d);
                    }
                    found = found || d <= kMarkerReach_m;
                }
                if (!found) {
                    add(s, "side-markers",
                        "no side marker within " + m(kMarkerReach_m) + " of this curvature change");
                }
            }
        }
    }

    // The run of straight (straights and gaps, not broken by anything else) around s on line
    // `li`: how far it reaches back and ahead of s.
    std::pair<double, double> straight_around(int li, double s) const {
        // Takes the last piece starting at or before s, so at a corner's position the piece after
        // the corner is chosen. A crossing on anything but a straight or gap gives zero straight
        // on both sides.
        const std::vector<Piece> ps = pieces_of(w_.lines[li]);
        const bool closed = track_.line_closed(li);
        std::size_t k = 0;
        while (k + 1 < ps.size() && ps[k + 1].s0_m <= s) {
            ++k;
        }
        if (!is_straight(ps[k])) {
            return {0, 0};
        }
        // Starts with the parts of the piece itself behind and ahead of s, then extends through
        // neighbouring straights and gaps; at most size-1 neighbours are added each way so an
        // all-straight closed line stops, and an open line's run simply ends at its start or end.
        double back = s - ps[k].s0_m, ahead = ps[k].s0_m + ps[k].length_m - s;
        for (std::size_t n = 1; n < ps.size(); ++n) {
            if (k < n && !closed) {
                break;
            }
            const Piece& q = ps[(k + ps.size() - n) % ps.size()];
            if (!is_straight(q)) {
                break;
            }
            back += q.length_m;
        }
        for (std::size_t n = 1; n < ps.size(); ++n) {
            if (k + n >= ps.size() && !closed) {
                break;
            }
            const Piece& q = ps[(k + n) % ps.size()];
            if (!is_straight(q)) {
                break;
            }
            ahead += q.length_m;
        }
        return {back, ahead};
    }

    // s on line `li` held to [0, length), around the loop for a closed line.
    double along(int li, double s) const {
        // On a closed line s wraps into [0, length), e.g. -0.1 on a 2 m loop becomes 1.9, and a
        // value within 1e-9 of the length snaps to 0 so a crossing at the seam matches one at the
        // start; an open line is clamped.
        const double len = track_.line_length(li);
        if (track_.line_closed(li)) {
            s = std::fmod(s, len);
            s = s < 0 ? s + len : s;
            return s >= len - 1e-9 ? 0.0 : s;
        }
        return std::clamp(s, 0.0, len);
    }

    // Whether two places on line `li` lie within 1 cm of each other along it.
    bool near(int li, double a, double b) const {
        double d = std::fabs(a - b);
        if (track_.line_closed(li)) {
            d = std::min(d, track_.line_length(li) - d);
        }
        return d < 0.01;
    }

    void check_crossings() {
        struct Pt {
            int line;
            double s, x, z;
        };
        std::vector<std::vector<Pt>> lines(w_.lines.size());
        for (std::size_t li = 0; li < w_.lines.size(); ++li) {
            const double len = track_.line_length(static_cast<int>(li));
            // Samples each line at n+1 evenly spaced points no more than 2 mm apart: a 1.001 m
            // line gives n = 501 and spacing about 1.998 mm. A closed line's last sample lands on
            // its first.
            const int n = std::max(1, static_cast<int>(std::ceil(len / kSample_m)));
            for (int i = 0; i <= n; ++i) {
                const double s = len * i / n;
                const sim::Pose2 p = track_.pose_at(static_cast<int>(li), s);
                lines[li].push_back({static_cast<int>(li), s, p.x_m, p.z_m});
            }
        }
        // Chords by grid cell.
        std::map<std::pair<long, long>, std::vector<std::pair<int, int>>> cells;
        for (std::size_t li = 0; li < lines.size(); ++li) {
            for (std::size_t i = 0; i + 1 < lines[li].size(); ++i) {
                const Pt& a = lines[li][i];
                const Pt& b = lines[li][i + 1];
                const long cx0 = std::lround(std::floor(std::min(a.x, b.x) / kCell_m));
                const long cx1 = std::lround(std::floor(std::max(a.x, b.x) / kCell_m));
                const long cz0 = std::lround(std::floor(std::min(a.z, b.z) / kCell_m));
                const long cz1 = std::lround(std::floor(std::max(a.z, b.z) / kCell_m));
                for (long cx = cx0; cx <= cx1; ++cx) {
                    for (long cz = cz0; cz <= cz1; ++cz) {
                        cells[{cx, cz}].push_back({static_cast<int>(li), static_cast<int>(i)});
                    }
                }
            }
        }
        struct Crossing {
            int la, lb;
            double sa, sb;
        };
        std::vector<Crossing> found;
        for (const auto& [cell, chords] : cells) {
            for (std::size_t u = 0; u < chords.size(); ++u) {
                for (std::size_t v = u + 1; v < chords.size(); ++v) {
                    const auto [la, ia] = chords[u];
                    const auto [lb, ib] = chords[v];
                    const Pt &a0 = lines[la][ia], &a1 = lines[la][ia + 1];
                    const Pt &b0 = lines[lb][ib], &b1 = lines[lb][ib + 1];
                    // Chords of one line whose starts lie within a cell's length along it,
                    // wrapping on closed lines, are skipped, since consecutive chords share an end
                    // and would otherwise count as crossing.
                    if (la == lb) {
                        const double len = track_.line_length(la);
                        double d = std::fabs(a0.s - b0.s);
                        if (track_.line_closed(la)) {
                            d = std::min(d, len - d);
                        }
                        if (d <= kCell_m) {
                            continue;  // neighbours along the line
                        }
                    }
                    // Proper intersection of chords a0a1 and b0b1.
                    const double rx = a1.x - a0.x, rz = a1.z - a0.z;
                    const double qx = b1.x - b0.x, qz = b1.z - b0.z;
                    const double den = rx * qz - rz * qx;
                    if (den == 0) {
                        continue;
                    }
                    const double t = ((b0.x - a0.x) * qz - (b0.z - a0.z) * qx) / den;
                    const double u2 = ((b0.x - a0.x) * rz - (b0.z - a0.z) * rx) / den;
                    // Ends included (a crossing may fall on a sample, e.g. a line's start);
                    // the same crossing found twice is kept once below.
                    constexpr double kEnd = 1e-9;
                    if (t < -kEnd || t > 1 + kEnd || u2 < -kEnd || u2 > 1 + kEnd) {
                        continue;
                    }
                    // The positions along each line come from interpolating the samples' s values
                    // linearly and are then brought into range with along.
                    const double sa = along(la, a0.s + t * (a1.s - a0.s));
                    const double sb = along(lb, b0.s + u2 * (b1.s - b0.s));
                    bool seen = false;
                    // A crossing already found within 1 cm on both lines, in either line order, is
                    // the same one seen from another cell or a shared sample end.
                    for (const Crossing& c : found) {
                        seen = seen ||
                               (c.la == la && c.lb == lb && std::fabs(c.sa - sa) < 0.01 &&
                                std::fabs(c.sb - sb) < 0.01) ||
                               (c.la == lb && c.lb == la && std::fabs(c.sa - sb) < 0.01 &&
                                std::fabs(c.sb - sa) < 0.01);
                    }
                    if (!seen) {
                        found.push_back({la, lb, sa, sb});
                    }
                }
            }
        }
        // Sorted by the first line and then along it, so the reported crossings follow line order.
        std::sort(found.begin(), found.end(), [](const Crossing& a, const Crossing& b) {
            return a.la != b.la ? a.la < b.la : a.sa < b.sa;
        });
        for (const Crossing& c : found) {
            line_ = c.la;
            const double ha = track_.pose_at(c.la, c.sa).heading_rad;
            const double hb = track_.pose_at(c.lb, c.sb).heading_rad;
            // The angle between the two directions, 0 to 90 degrees.
            double angle = std::fmod(std::fabs(ha - hb) * kRadToDeg, 180.0);
            angle = std::min(angle, 180 - angle);
            const std::string where = c.la == c.lb ? "the line crosses itself"
                                                   : "line " + std::to_string(c.la) +
                                                         " crosses line " + std::to_string(c.lb);
            // Where crossings are forbidden, each crossing yields this single violation and the
            // angle and straight checks are skipped.
            if (!r_.crossings) {
                add(c.sa, "crossings",
                    where + " (at " + num(angle) + " deg), where no crossings are allowed");
                continue;
            }
            if (std::fabs(angle - r_.crossing_deg) > r_.crossing_tolerance_deg) {
                // The amount reported is the excess beyond the tolerance: 80 deg against 90 +- 5
                // is off by 5 beyond.
                add(c.sa, "crossing-angle",
                    where + " at " + num(angle) + " deg, " + num(r_.crossing_deg) + " +- " +
                        num(r_.crossing_tolerance_deg) + " deg required: off by " +
                        num(std::fabs(angle - r_.crossing_deg) - r_.crossing_tolerance_deg) +
                        " deg beyond");
            }
            if (r_.crossing_straight_m > 0) {
                // Both branches are checked, each reported on its own line by switching line_;
                // line_ is set again for the next crossing above.
                for (const auto& [li, s] : {std::pair{c.la, c.sa}, std::pair{c.lb, c.sb}}) {
                    const auto [back, ahead] = straight_around(li, s);
                    // The shorter side decides, and the text names which side it was.
                    const double least = std::min(back, ahead);
                    if (least < r_.crossing_straight_m) {
                        line_ = li;
                        add(s, "crossing-straight",
                            m(least) + " of straight " + (back < ahead ? "before" : "after") +
                                " the crossing on this branch, below " + m(r_.crossing_straight_m) +
                                " by " + m(r_.crossing_straight_m - least));
                    }
                }
            }
        }
    }

    // r_ and w_ are references, so the rule set and world must outlive the Checker; check_rules
    // builds it as a temporary within the call.
    const RuleSet& r_;
    const sim::WorldDesc& w_;
    // Built from the world's lines in the constructor and used for every pose, length and
    // closed-line question.
    sim::Track track_;
    // The line that add reports on.
    int line_ = 0;
    std::vector<Violation> out_;
};

}  // namespace

const std::vector<RuleSet>& rule_sets() {
    // The table is built once on the first call, so references from rule_sets and pointers from
    // find_rule_set stay valid; unset fields keep RuleSet's defaults, e.g. time-trial allows arcs
    // and crossings at 90 +- 5 deg.
    static const std::vector<RuleSet> sets = [] {
        RuleSet tt{"time-trial",
                   "a time-trial course of straights and arcs: radius at least 0.10 m, curvature "
                   "changes at least 0.10 m apart, each marked by a side marker, crossings at "
                   "90 +- 5 deg with 0.10 m of straight on each side"};
        tt.min_radius_m = 0.10;
        tt.min_curvature_gap_m = 0.10;
        tt.markers_at_curvature = true;
        tt.crossing_straight_m = 0.10;
        RuleSet sprint{"sprint",
                       "a small-radius sprint course of straights and arcs: radius at least "
                       "0.075 m, no crossings"};
        sprint.min_radius_m = 0.075;
        sprint.crossings = false;
        RuleSet rescue{"rescue",
                       "a rescue-style course on 0.30 m tiles: straights, 90 deg corners on the "
                       "tile grid and gaps of at most 0.20 m, each corner and gap after at least "
                       "0.05 m of straight; crossings at right angles"};
        rescue.arcs = false;
        rescue.corners = true;
        rescue.corner_deg = 90;
        rescue.gaps = true;
        rescue.max_gap_m = 0.20;
        rescue.straight_before_m = 0.05;
        rescue.tile_m = 0.30;
        return std::vector<RuleSet>{tt, sprint, rescue};
    }();
    return sets;
}

// Exact name match over the table in order, nullptr when nothing matches.
const RuleSet* find_rule_set(const std::string& name) {
    for (const RuleSet& r : rule_sets()) {
        if (name == r.name) {
            return &r;
        }
    }
    return nullptr;
}

std::string rule_set_names() {
    std::string out;
    for (const RuleSet& r : rule_sets()) {
        // Names joined with ", " in table order.
        out += (out.empty() ? "" : ", ") + std::string(r.name);
    }
    return out;
}

TrackOptions generator_options(const RuleSet& r) {
    TrackOptions o;
    // A tiled rule set gets only tile options and returns early: rescue's 0.30 m tiles give track
    // lengths 2.4 to 9.0 m and a shortest gap of min(0.05, 0.20) = 0.05 m.
    if (r.tile_m > 0) {
        o.tile_m = r.tile_m;
        o.max_gap_m = r.max_gap_m;
        o.min_gap_m = std::min(0.05, r.max_gap_m);
        o.min_length_m = 8 * r.tile_m;
        o.max_length_m = 30 * r.tile_m;
        return o;
    }
    o.min_radius_m = r.min_radius_m;
    // The largest radius is four times the smallest but never under 0.3 m: 0.10 gives 0.4, 0.075
    // gives 0.3.
    o.max_radius_m = std::max(4 * r.min_radius_m, 0.3);
    o.min_piece_m = r.min_curvature_gap_m;
    o.curvature_markers = r.markers_at_curvature;
    return o;
}

std::vector<Violation> check_rules(const RuleSet& rules, const sim::WorldDesc& world) {
    return Checker(rules, world).run();
}

std::string violation_text(const Violation& v) {
    // No "-0.000" for a coordinate a rounding error below zero.
    const auto tidy = [](double d) { return std::fabs(d) < 5e-4 ? 0.0 : d; };
    char buf[128];
    std::snprintf(buf, sizeof buf, "lines[%d] at %.3f m (x %.3f, z %.3f): ", v.line, tidy(v.s_m),
                  tidy(v.x_m), tidy(v.z_m));
    return buf + v.rule + ": " + v.detail;
}

}  // namespace linesim
