#include "linesim/tracks/tracks.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>

#include <unistd.h>

#include "linesim/common/files.hpp"
#include "sim/noise.hpp"
#include "sim/track.hpp"
#include "sim/world_file.hpp"

namespace linesim {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMaxCandidates = 2000;
constexpr double kMaxDuration_s = 1e8;   // the longest duration a world accepts
constexpr double kSample_m = 0.005;      // spacing of the points the clearance is checked on
constexpr double kMinStraight_m = 0.01;  // shortest straight between two corners
constexpr double kMaxTurn_rad = 160 * kPi / 180;  // sharper corners need absurd fillets
constexpr double kFloorMargin_m = 0.3;            // floor beyond the line's bounding box

// Track `index` of `seed` gets its own stream: both go through splitmix64 so neighbouring
// seeds and indices give unrelated streams. mt19937_64's output is fixed by the standard, and
// doubles are made from it here, so the tracks are the same with every standard library.
std::uint64_t splitmix64(std::uint64_t x) {
    return sim::splitmix64(x);
}

class Rng {
  public:
    Rng(std::uint64_t seed, int index)
        : gen_(splitmix64(seed ^ splitmix64(static_cast<std::uint64_t>(index) + 1))) {}
    double uniform() { return static_cast<double>(gen_() >> 11) * 0x1p-53; }  // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    int below(int n) { return static_cast<int>(uniform() * n); }

  private:
    std::mt19937_64 gen_;
};

// Numbers in the world file: micrometres and micro-degrees, enough for a closed loop within a
// few micrometres, short enough to read.
double round6(double v) {
    const double r = std::round(v * 1e6) / 1e6;
    return r == 0 ? 0.0 : r;  // no "-0"
}

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", round6(v));
    // Trim trailing zeros: 0.150000 -> 0.15, 2.000000 -> 2.
    std::string s = buf;
    const auto dot = s.find('.');
    if (dot != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') {
            s.pop_back();
        }
    }
    return s;
}

double wrap_pi(double a) {
    while (a > kPi) {
        a -= 2 * kPi;
    }
    while (a <= -kPi) {
        a += 2 * kPi;
    }
    return a;
}

sim::SegmentDesc to_segment(const TrackPiece& p) {
    sim::SegmentDesc s;
    if (p.is_corner) {
        s.kind = sim::SegmentDesc::Kind::corner;
        s.angle_rad = p.angle_deg * sim::kDegToRad;
    } else if (p.is_gap) {
        s.kind = sim::SegmentDesc::Kind::gap;
        s.length_m = p.length_m;
    } else if (p.is_arc) {
        s.kind = sim::SegmentDesc::Kind::arc;
        s.radius_m = p.radius_m;
        s.angle_rad = p.angle_deg * sim::kDegToRad;
    } else {
        s.length_m = p.length_m;
    }
    return s;
}

double piece_length(const TrackPiece& p) {
    return p.is_corner ? 0.0
           : p.is_arc  ? std::fabs(p.angle_deg) * sim::kDegToRad * p.radius_m
                       : p.length_m;
}

struct Sample {
    double x_m, z_m, s_m;
};

// Points every kSample_m or closer along the chain, with their arc length, exactly on it.
std::vector<Sample> sample_chain(const GeneratedTrack& t) {
    std::vector<Sample> out;
    sim::Pose2 pose{t.start_x_m, t.start_z_m, t.start_heading_deg * sim::kDegToRad};
    double s = 0;
    for (const TrackPiece& p : t.pieces) {
        const double len = piece_length(p);
        const int parts = std::max(1, static_cast<int>(std::ceil(len / kSample_m)));
        const sim::SegmentDesc whole = to_segment(p);
        for (int i = 0; i < parts; ++i) {
            sim::SegmentDesc part = whole;
            part.length_m = whole.length_m * i / parts;
            part.angle_rad = whole.angle_rad * i / parts;
            const sim::Pose2 q = i == 0 ? pose : sim::segment_end(part, pose);
            out.push_back({q.x_m, q.z_m, s + len * i / parts});
        }
        pose = sim::segment_end(whole, pose);
        s += len;
    }
    return out;
}

// How far apart two parts of the line are, from samples:
//  - `far_m`: the smallest distance between samples at least `apart_m` from each other along
//    the closed line (parts that are not neighbours);
//  - `near_margin_m`: for samples closer along the line, from pi * `min_radius_m` on, the
//    smallest excess of their distance over the chord of a half circle of that length
//    (2 / pi of it): a stretch that turns by more than half a turn, the start of a loop, makes
//    it negative. No crossing is shorter than pi * min radius, since a loop needs more than
//    half a turn and the line turns at most 1 / min radius per metre.
struct Clearance {
    double far_m = std::numeric_limits<double>::infinity();
    double near_margin_m = std::numeric_limits<double>::infinity();
};

Clearance clearance(const std::vector<Sample>& pts, double length_m, double apart_m,
                    double min_radius_m) {
    Clearance c;
    double far2 = std::numeric_limits<double>::infinity();
    const double near_from_m = kPi * min_radius_m;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
            const double along =
                std::min(pts[j].s_m - pts[i].s_m, length_m - (pts[j].s_m - pts[i].s_m));
            if (along < std::min(apart_m, near_from_m)) {
                continue;
            }
            const double dx = pts[j].x_m - pts[i].x_m;
            const double dz = pts[j].z_m - pts[i].z_m;
            const double d2 = dx * dx + dz * dz;
            if (along >= apart_m) {
                far2 = std::min(far2, d2);
            } else {
                c.near_margin_m = std::min(c.near_margin_m, std::sqrt(d2) - 2 / kPi * along);
            }
        }
    }
    c.far_m = std::sqrt(far2);
    return c;
}

const std::array<const char*, 3> kColors = {"red", "yellow", "blue"};

// One candidate; false when it breaks a rule (the caller draws the next one).
bool candidate(Rng& rng, const TrackOptions& o, GeneratedTrack& t) {
    const int n = 5 + rng.below(6);
    const double target_m = rng.uniform(o.min_length_m, o.max_length_m);
    const bool clockwise = rng.uniform() < 0.5;

    // Corners of a star-shaped polygon around the origin (simple by construction: angles
    // increase), at relative distances 0.3 to 1.
    std::vector<double> px(n), pz(n), fillet_m(n);
    for (int k = 0; k < n; ++k) {
        const double phi = 2 * kPi * (k + rng.uniform(-0.3, 0.3)) / n;
        const double rho = rng.uniform(0.3, 1.0);
        const int at = clockwise ? n - 1 - k : k;
        px[at] = rho * std::cos(phi);
        pz[at] = rho * std::sin(phi);
    }
    for (int k = 0; k < n; ++k) {
        // Squared: tight curves are the interesting ones.
        const double u = rng.uniform();
        fillet_m[k] = o.min_radius_m + (o.max_radius_m - o.min_radius_m) * u * u;
    }

    // Edge k runs from corner k to corner k+1; corner k turns from edge k-1 to edge k.
    std::vector<double> heading(n), turn(n), edge(n);
    for (int k = 0; k < n; ++k) {
        const int k1 = (k + 1) % n;
        const double dx = px[k1] - px[k], dz = pz[k1] - pz[k];
        heading[k] = std::atan2(-dz, dx);  // moving along (cos h, -sin h)
        edge[k] = sim::length2(dx, dz);
    }
    double perimeter = 0, shortening_m = 0;
    for (int k = 0; k < n; ++k) {
        turn[k] = wrap_pi(heading[k] - heading[(k + n - 1) % n]);
        if (std::fabs(turn[k]) > kMaxTurn_rad) {
            return false;
        }
        if (o.min_piece_m > 0) {
            // An arc at least min_piece long (with a margin for the file's rounding).
            fillet_m[k] = std::max(fillet_m[k], o.min_piece_m * (1 + 1e-4) / std::fabs(turn[k]));
            if (fillet_m[k] > o.max_radius_m) {
                return false;
            }
        }
        perimeter += edge[k];
        // A fillet replaces two tangents r tan(|a|/2) by an arc r |a|, whatever the scale.
        shortening_m += fillet_m[k] * (2 * std::tan(std::fabs(turn[k]) / 2) - std::fabs(turn[k]));
    }
    const double scale = (target_m + shortening_m) / perimeter;

    std::vector<double> straight_m(n);
    for (int k = 0; k < n; ++k) {
        const int k1 = (k + 1) % n;
        const double t0 = fillet_m[k] * std::tan(std::fabs(turn[k]) / 2);
        const double t1 = fillet_m[k1] * std::tan(std::fabs(turn[k1]) / 2);
        straight_m[k] = scale * edge[k] - t0 - t1;
        if (straight_m[k] < std::max(kMinStraight_m, o.min_piece_m * (1 + 1e-4))) {
            return false;
        }
    }

    // Start in the middle of the longest straight, facing along it.
    const int first = static_cast<int>(std::max_element(straight_m.begin(), straight_m.end()) -
                                       straight_m.begin());
    const double t_first = fillet_m[first] * std::tan(std::fabs(turn[first]) / 2);
    const double along = t_first + straight_m[first] / 2;
    t.start_x_m = round6(scale * px[first] + along * std::cos(heading[first]));
    t.start_z_m = round6(scale * pz[first] - along * std::sin(heading[first]));
    t.start_heading_deg = round6(heading[first] / sim::kDegToRad);

    t.pieces.clear();
    const auto color = [&] { return std::string(kColors[rng.below(3)]); };
    double total_turn = 0;
    for (int k = 0; k < n; ++k) {
        total_turn += turn[k];
    }
    const double half = round6(straight_m[first] / 2);
    t.pieces.push_back({false, half, 0, 0, color()});
    double turned_deg = 0;
    for (int i = 1; i <= n; ++i) {
        const int k = (first + i) % n;
        TrackPiece arc{true, 0, round6(turn[k] / sim::kDegToRad), round6(fillet_m[k]), color()};
        if (i == n) {
            // The turns of a simple loop add up to one full turn: the last arc closes it
            // exactly, whatever the rounding of the others.
            arc.angle_deg = round6((total_turn > 0 ? 360.0 : -360.0) - turned_deg);
        }
        turned_deg += arc.angle_deg;
        t.pieces.push_back(arc);
        const double len = k == first ? straight_m[first] - half : straight_m[k];
        t.pieces.push_back({false, round6(len), 0, 0, color()});
    }

    t.length_m = 0;
    t.min_radius_m = std::numeric_limits<double>::infinity();
    for (const TrackPiece& p : t.pieces) {
        t.length_m += piece_length(p);
        if (p.is_arc) {
            t.min_radius_m = std::min(t.min_radius_m, p.radius_m);
        }
    }
    if (t.length_m < o.min_length_m || t.length_m > o.max_length_m) {
        return false;
    }

    const std::vector<Sample> pts = sample_chain(t);
    // Neighbouring samples lie at most kSample_m apart, so the true distance between two parts
    // is at most kSample_m below the smallest distance between samples.
    const Clearance c = clearance(pts, t.length_m, 2 * o.min_clearance_m, o.min_radius_m);
    t.min_clearance_m = c.far_m - kSample_m;
    if (t.min_clearance_m < o.min_clearance_m || c.near_margin_m - kSample_m < 0) {
        return false;
    }

    double x0 = pts[0].x_m, x1 = x0, z0 = pts[0].z_m, z1 = z0;
    for (const Sample& p : pts) {
        x0 = std::min(x0, p.x_m);
        x1 = std::max(x1, p.x_m);
        z0 = std::min(z0, p.z_m);
        z1 = std::max(z1, p.z_m);
    }
    t.floor_center_x_m = round6((x0 + x1) / 2);
    t.floor_center_z_m = round6((z0 + z1) / 2);
    t.floor_size_x_m = std::ceil((x1 - x0 + 2 * kFloorMargin_m) * 100) / 100;
    t.floor_size_z_m = std::ceil((z1 - z0 + 2 * kFloorMargin_m) * 100) / 100;
    t.duration_s = std::ceil(t.length_m / o.lap_speed_m_s);
    t.markers_m.clear();
    if (o.curvature_markers) {
        double s = 0;
        for (std::size_t i = 0; i + 1 < t.pieces.size(); ++i) {
            s += piece_length(t.pieces[i]);
            if (t.pieces[i].is_arc != t.pieces[i + 1].is_arc) {
                t.markers_m.push_back(round6(s));
            }
        }
    }
    return true;
}

// A track on tiles; false when the drawn set of tiles does not make one (the caller draws the
// next).
bool tile_candidate(Rng& rng, const TrackOptions& o, GeneratedTrack& t) {
    const int w = 3 + rng.below(4), h = 3 + rng.below(3);  // grid of w x h tiles
    // The set, grown from one tile by random neighbours; a border of empty tiles around it.
    std::vector<char> in((w + 2) * (h + 2), 0);
    const auto at = [&](int i, int j) -> char& { return in[(j + 1) * (w + 2) + (i + 1)]; };
    at(rng.below(w), rng.below(h)) = 1;
    const int target = 3 + rng.below(std::max(1, w * h * 2 / 3 - 2));
    for (int count = 1, tries = 0; count < target && tries < 1000; ++tries) {
        const int i = rng.below(w), j = rng.below(h);
        if (at(i, j) || !(at(i - 1, j) || at(i + 1, j) || at(i, j - 1) || at(i, j + 1))) {
            continue;
        }
        at(i, j) = 1;
        ++count;
    }
    // No two tiles touching at a corner only (the loop would touch itself there) ...
    for (int j = -1; j < h; ++j) {
        for (int i = -1; i < w; ++i) {
            const char a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            if ((a && d && !b && !c) || (b && c && !a && !d)) {
                return false;
            }
        }
    }
    // ... and no hole: every empty tile reached from the border.
    std::vector<char> seen(in.size(), 0);
    std::vector<int> stack = {0};
    seen[0] = 1;
    while (!stack.empty()) {
        const int k = stack.back();
        stack.pop_back();
        const int i = k % (w + 2), j = k / (w + 2);
        for (const auto& [di, dj] :
             {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int ni = i + di, nj = j + dj;
            const int nk = nj * (w + 2) + ni;
            if (ni >= 0 && nj >= 0 && ni < w + 2 && nj < h + 2 && !seen[nk] && !in[nk]) {
                seen[nk] = 1;
                stack.push_back(nk);
            }
        }
    }
    for (std::size_t k = 0; k < in.size(); ++k) {
        if (!in[k] && !seen[k]) {
            return false;
        }
    }
    // The boundary's unit edges, as vertex pairs of the grid ((i, j) is the corner at x = i,
    // z = j tiles); each vertex of a simple boundary has exactly two.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> next;
    const auto edge = [&](std::pair<int, int> a, std::pair<int, int> b) {
        next[a].push_back(b);
        next[b].push_back(a);
    };
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            if (!at(i, j)) {
                continue;
            }
            if (!at(i - 1, j))
                edge({i, j}, {i, j + 1});
            if (!at(i + 1, j))
                edge({i + 1, j}, {i + 1, j + 1});
            if (!at(i, j - 1))
                edge({i, j}, {i + 1, j});
            if (!at(i, j + 1))
                edge({i, j + 1}, {i + 1, j + 1});
        }
    }
    std::vector<std::pair<int, int>> loop = {next.begin()->first};
    std::pair<int, int> prev{-1000, -1000};
    while (true) {
        const auto& nb = next[loop.back()];
        const std::pair<int, int> go = nb[0] != prev ? nb[0] : nb[1];
        prev = loop.back();
        if (go == loop.front()) {
            break;
        }
        loop.push_back(go);
    }
    if (loop.size() != next.size()) {
        return false;  // more than one loop: not a simple boundary
    }
    const int n = static_cast<int>(loop.size());
    const double tile = o.tile_m;
    const auto heading_of = [&](int k) {
        const auto [i0, j0] = loop[k];
        const auto [i1, j1] = loop[(k + 1) % n];
        return std::atan2(-(j1 - j0), static_cast<double>(i1 - i0));  // along (cos h, -sin h)
    };
    // Start in the middle of edge 0, facing along it.
    t.start_x_m = round6((loop[0].first + 0.5 * (loop[1].first - loop[0].first)) * tile);
    t.start_z_m = round6((loop[0].second + 0.5 * (loop[1].second - loop[0].second)) * tile);
    t.start_heading_deg = round6(heading_of(0) / sim::kDegToRad);
    t.pieces.clear();
    const auto color = [&] { return std::string(kColors[rng.below(3)]); };
    const double half = round6(tile / 2);
    t.pieces.push_back({false, half, 0, 0, color()});
    for (int k = 1; k <= n; ++k) {
        const double turn = wrap_pi(heading_of(k % n) - heading_of(k - 1));
        if (std::fabs(turn) > 1e-9) {
            TrackPiece c;
            c.is_corner = true;
            c.angle_deg = turn > 0 ? 90 : -90;
            t.pieces.push_back(c);
        }
        if (k == n) {
            t.pieces.push_back({false, tile - half, 0, 0, color()});
        } else if (rng.uniform() < o.gap_chance) {
            const double gap = round6(rng.uniform(o.min_gap_m, o.max_gap_m));
            const double side = round6((tile - gap) / 2);
            const std::string c = color();
            t.pieces.push_back({false, side, 0, 0, c});
            TrackPiece g;
            g.is_gap = true;
            g.length_m = gap;
            t.pieces.push_back(g);
            t.pieces.push_back({false, round6(tile - gap - side), 0, 0, c});
        } else {
            t.pieces.push_back({false, round6(tile), 0, 0, color()});
        }
    }
    t.length_m = n * tile;
    t.min_radius_m = 0;
    t.min_clearance_m = tile;
    if (t.length_m < o.min_length_m || t.length_m > o.max_length_m) {
        return false;
    }
    int i0 = w, i1 = 0, j0 = h, j1 = 0;
    for (const auto& [i, j] : loop) {
        i0 = std::min(i0, i);
        i1 = std::max(i1, i);
        j0 = std::min(j0, j);
        j1 = std::max(j1, j);
    }
    t.floor_center_x_m = round6((i0 + i1) * tile / 2);
    t.floor_center_z_m = round6((j0 + j1) * tile / 2);
    t.floor_size_x_m = std::ceil(((i1 - i0) * tile + 2 * kFloorMargin_m) * 100) / 100;
    t.floor_size_z_m = std::ceil(((j1 - j0) * tile + 2 * kFloorMargin_m) * 100) / 100;
    t.duration_s = std::ceil(t.length_m / o.lap_speed_m_s);
    t.markers_m.clear();
    return true;
}

bool finite_positive(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

void check_track_options(const TrackOptions& o) {
    if (!finite_positive(o.min_radius_m) || o.min_radius_m > 100) {
        throw TrackError("--min-radius must lie in (0, 100] m");
    }
    if (!std::isfinite(o.max_radius_m) || o.max_radius_m < o.min_radius_m || o.max_radius_m > 100) {
        throw TrackError("--max-radius must lie between --min-radius and 100 m");
    }
    if (!finite_positive(o.min_length_m) || !std::isfinite(o.max_length_m) ||
        o.max_length_m < o.min_length_m || o.max_length_m > 1000) {
        throw TrackError("--min-length and --max-length must satisfy 0 < min <= max <= 1000 m");
    }
    if (!std::isfinite(o.min_clearance_m) || o.min_clearance_m < 0 || o.min_clearance_m > 100) {
        throw TrackError("--min-clearance must lie in [0, 100] m");
    }
    if (!finite_positive(o.line_width_m) || o.line_width_m > 1) {
        throw TrackError("--line-width must lie in (0, 1] m");
    }
    if (!finite_positive(o.lap_speed_m_s) || o.lap_speed_m_s > 100 ||
        !(o.max_length_m / o.lap_speed_m_s <= kMaxDuration_s)) {
        throw TrackError(
            "--lap-speed must lie in (0, 100] m/s and give a lap of --max-length "
            "within 100000000 s");
    }
}

GeneratedTrack generate_track(std::uint64_t seed, int index, const TrackOptions& options) {
    check_track_options(options);
    Rng rng(seed, index);
    GeneratedTrack t;
    char name[32];
    std::snprintf(name, sizeof name, "track-%04d", index);
    t.name = name;
    for (int i = 0; i < kMaxCandidates; ++i) {
        if (options.tile_m > 0 ? tile_candidate(rng, options, t) : candidate(rng, options, t)) {
            return t;
        }
    }
    throw TrackError("no track of seed " + std::to_string(seed) + " fits the options after " +
                     std::to_string(kMaxCandidates) +
                     " tries: lower --min-radius or --min-clearance, or widen the length range");
}

std::string track_world_yaml(const GeneratedTrack& t, const TrackOptions& o,
                             const std::string& origin) {
    std::string y;
    y += "# " + t.name + ": a generated closed track";
    if (!origin.empty()) {
        y += " (" + origin + ")";
    }
    if (o.tile_m > 0) {
        y += "\n# length " + num(t.length_m) + " m on " + num(o.tile_m) +
             " m tiles; duration: one lap at " + num(o.lap_speed_m_s) + " m/s\n";
    } else {
        y += "\n# length " + num(t.length_m) + " m, smallest radius " + num(t.min_radius_m) +
             " m, clearance at least " + num(std::floor(t.min_clearance_m * 1000) / 1000) +
             " m; duration: one lap at " + num(o.lap_speed_m_s) + " m/s\n";
    }
    y += "duration: " + num(t.duration_s) + "\n";
    y += "floor:\n  size: [" + num(t.floor_size_x_m) + ", " + num(t.floor_size_z_m) + "]\n";
    y += "  center: [" + num(t.floor_center_x_m) + ", " + num(t.floor_center_z_m) + "]\n";
    y += "lines:\n  - start: {x: " + num(t.start_x_m) + ", z: " + num(t.start_z_m) +
         ", heading: " + num(t.start_heading_deg) + "}\n";
    y += "    width: " + num(o.line_width_m) + "\n    segments:\n";
    for (const TrackPiece& p : t.pieces) {
        if (p.is_corner) {
            y += "      - {corner: " + num(p.angle_deg) + "}\n";
        } else if (p.is_gap) {
            y += "      - {gap: " + num(p.length_m) + "}\n";
        } else if (p.is_arc) {
            y += "      - {arc: " + num(p.angle_deg) + ", radius: " + num(p.radius_m) +
                 ", color: " + p.color + "}\n";
        } else {
            y += "      - {straight: " + num(p.length_m) + ", color: " + p.color + "}\n";
        }
    }
    if (!t.markers_m.empty()) {
        y += "    markers:\n";
        for (const double at : t.markers_m) {
            y += "      - {at: " + num(at) + ", side: left}\n";
        }
    }
    y += "robot:\n  start: {x: " + num(t.start_x_m) + ", z: " + num(t.start_z_m) +
         ", heading: " + num(t.start_heading_deg) + "}\n";
    return y;
}

std::vector<std::string> write_tracks(const std::string& dir, std::uint64_t seed, int count,
                                      const TrackOptions& options, const std::string& origin,
                                      bool only_missing) {
    check_track_options(options);
    if (count < 1 || count > 1000000) {
        throw TrackError("--count must lie in [1, 1000000]");
    }
    std::error_code ec;
    bool made = false;  // the folder is made once the first track has loaded
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "track-%04d.yaml", i);
        const std::string path = (std::filesystem::path(dir) / name).string();
        paths.push_back(path);
        if (only_missing && std::filesystem::is_regular_file(path, ec)) {
            continue;
        }
        const GeneratedTrack t = generate_track(seed, i, options);
        const std::string text = track_world_yaml(t, options, origin);
        // Only a world that loads is written.
        try {
            sim::parse_world(text, path, dir);
        } catch (const sim::WorldFileError& e) {
            throw TrackError(std::string("the options give tracks that do not load as worlds (") +
                             e.what() + "); choose shorter tracks or a wider line");
        }
        if (!made) {
            std::filesystem::create_directories(dir, ec);
            if (ec) {
                throw TrackError(dir + ": cannot create the folder: " + ec.message());
            }
            made = true;
        }
        try {
            write_file_atomic(path, text);
        } catch (const FileError& e) {
            throw TrackError(e.what());
        }
    }
    return paths;
}

}  // namespace linesim
