/*
 * Draws the top-view PNG of a run. As steps arrive, PathPicture marks each point the robot's
 * centre passes in a byte-per-pixel bitmap sized to the picture frame. It also records a heading
 * arrow each time the distance since the last one reaches the spacing. picture() renders the
 * floor, thickens each marked pixel into a disc, and adds the arrows, start ring, end square,
 * optional gate and scale bar through the private Canvas helper. Canvas clips each pixel write to
 * the image, so shapes near the edges are drawn only in part.
 */
#include "sim/recorders/top_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {
namespace {

// Bounds the arrow list however long the run; once it is full, no further arrows are added.
constexpr std::size_t kMaxArrows = 400;

struct Rgb8 {
    std::uint8_t r, g, b;
};

// Drawing on an RGBA picture in pixel coordinates (column u, row v).
class Canvas {
  public:
    explicit Canvas(RgbaImage& img) : img_(img) {}

    // Writes only R, G and B, so the alpha byte stays as the floor picture set it; pixels outside
    // the image are ignored.
    void put(int u, int v, Rgb8 c) {
        if (u < 0 || v < 0 || u >= img_.width || v >= img_.height) {
            return;
        }
        std::uint8_t* p = &img_.pixels[4 * (static_cast<std::size_t>(v) * img_.width + u)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // Fills the pixels whose centres (x + 0.5, y + 0.5) lie within r of (u, v), scanning only the
    // bounding square.
    void disc(double u, double v, double r, Rgb8 c) {
        for (int y = static_cast<int>(std::floor(v - r)); y <= static_cast<int>(std::ceil(v + r));
             ++y) {
            for (int x = static_cast<int>(std::floor(u - r));
                 x <= static_cast<int>(std::ceil(u + r)); ++x) {
                if ((x + 0.5 - u) * (x + 0.5 - u) + (y + 0.5 - v) * (y + 0.5 - v) <= r * r) {
                    put(x, y, c);
                }
            }
        }
    }
    void line(double u0, double v0, double u1, double v1, double r, Rgb8 c) {
        // Stamps discs at n + 1 evenly spaced points, about two per pixel of length, so
        // neighbouring discs overlap and the stroke has no gaps; a zero-length line gives n = 1
        // and two discs at the same point.
        const int n = 1 + static_cast<int>(std::ceil(2 * std::hypot(u1 - u0, v1 - v0)));
        for (int k = 0; k <= n; ++k) {
            const double t = static_cast<double>(k) / n;
            disc(u0 + t * (u1 - u0), v0 + t * (v1 - v0), r, c);
        }
    }
    void ring(double u, double v, double r, double width, Rgb8 c) {
        // The disc count grows by about 6.4 per pixel of radius, roughly one disc per pixel of
        // circumference (2πr ≈ 6.28r), plus 8 so that small rings stay closed.
        const int n = 8 + static_cast<int>(2 * 3.2 * r);
        for (int k = 0; k < n; ++k) {
            const double a = 6.283185307179586 * k / n;
            disc(u + r * std::cos(a), v + r * std::sin(a), width, c);
        }
    }
    // Half-open box: columns u0 to u1 − 1 and rows v0 to v1 − 1.
    void box(int u0, int v0, int u1, int v1, Rgb8 c) {
        for (int v = v0; v < v1; ++v) {
            for (int u = u0; u < u1; ++u) {
                put(u, v, c);
            }
        }
    }
    // Text in a 3 x 5 pixel font, each font pixel `scale` picture pixels; digits, '.', 'c',
    // 'm' and space only.
    void text(int u, int v, const char* s, int scale, Rgb8 c) {
        // Each character advances four font pixels, three for the glyph and one of spacing. Bit
        // 3·(4 − y) + (2 − x) holds row y, column x, so bit 14 is the top-left font pixel.
        for (; *s != '\0'; ++s, u += 4 * scale) {
            const unsigned rows = glyph(*s);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 3; ++x) {
                    if ((rows >> (3 * (4 - y) + (2 - x))) & 1u) {
                        box(u + x * scale, v + y * scale, u + (x + 1) * scale, v + (y + 1) * scale,
                            c);
                    }
                }
            }
        }
    }

  private:
    static unsigned glyph(char ch) {
        // Five rows of three bits, top row first.
        switch (ch) {
            case '0':
                return 0b111'101'101'101'111;
            case '1':
                return 0b010'110'010'010'111;
            case '2':
                return 0b111'001'111'100'111;
            case '3':
                return 0b111'001'111'001'111;
            case '4':
                return 0b101'101'111'001'001;
            case '5':
                return 0b111'100'111'001'111;
            case '6':
                return 0b111'100'111'101'111;
            case '7':
                return 0b111'001'010'010'010;
            case '8':
                return 0b111'101'111'101'111;
            case '9':
                return 0b111'101'111'001'111;
            case '.':
                return 0b000'000'000'000'010;
            case 'c':
                return 0b000'000'111'100'111;
            case 'm':
                return 0b000'000'111'111'101;
            default:
                // Any other character, space included, draws nothing but still advances.
                return 0;
        }
    }
    RgbaImage& img_;
};

}  // namespace

PathPicture::PathPicture(const WorldDesc& w, const FloorTexture& floor, std::optional<Pose2> gate,
                         double gate_line_width_m)
    : OutputRecorder("top view", w.top_view_png),
      floor_(floor),
      frame_(picture_frame(w, w.top_view_texel_m)),
      gate_(gate),
      gate_line_width_m_(gate_line_width_m) {
    // One byte per picture pixel, set to 1 where the path passed; its size depends on the frame
    // only, not on the run's length.
    path_.assign(static_cast<std::size_t>(frame_.width) * frame_.height, 0);
    start_x_m_ = w.robot_start.x_m;
    start_z_m_ = w.robot_start.z_m;
    // Arrows every fifth of the floor's larger side.
    arrow_spacing_m_ = std::max(w.floor_size_x_m, w.floor_size_z_m) / 5;
    // Starting half a spacing in makes the first arrow appear after half a spacing of driving,
    // e.g. on a 2 m floor the spacing is 0.4 m and the first arrow comes after 0.2 m.
    since_arrow_m_ = arrow_spacing_m_ / 2;
    // The start becomes the path's first point and sets has_last_, so each later step draws a
    // segment from the point before.
    add(start_x_m_, start_z_m_);
}

void PathPicture::mark(double x, double z) {
    // World to pixel: the column counts texels from z_min along +z and the row counts down from
    // x_max, so +x points up; points outside the frame are dropped.
    const double i = std::floor((z - frame_.z_min_m) / frame_.texel_z_m);
    const double j = std::floor((frame_.x_max_m - x) / frame_.texel_x_m);
    if (i >= 0 && j >= 0 && i < frame_.width && j < frame_.height) {
        path_[static_cast<std::size_t>(j) * frame_.width + static_cast<std::size_t>(i)] = 1;
    }
}

void PathPicture::add(double x, double z) {
    if (!has_last_) {
        mark(x, z);
    } else {
        // Points along the segment no more than half a pixel apart.
        const double len = std::hypot(x - last_x_, z - last_z_);
        // Capped in double before the conversion: a far jump must not overflow the int.
        const int n = static_cast<int>(std::min(
            100000.0, 1 + std::floor(2 * len / std::min(frame_.texel_x_m, frame_.texel_z_m))));
        // k starts at 1 because the previous point was marked by the last call; with len 0.01 m
        // and 0.002 m texels, n = 11 and the points are about 0.0009 m apart.
        for (int k = 1; k <= n; ++k) {
            const double t = static_cast<double>(k) / n;
            mark(last_x_ + t * (x - last_x_), last_z_ + t * (z - last_z_));
        }
    }
    has_last_ = true;
    last_x_ = x;
    last_z_ = z;
}

void PathPicture::on_step(const StepEvent& e) {
    // Measured from the previous point before add() replaces it with this one.
    const double moved = std::hypot(e.pose.x_m - last_x_, e.pose.z_m - last_z_);
    add(e.pose.x_m, e.pose.z_m);
    since_arrow_m_ += moved;
    // The counter resets only when an arrow is taken; after kMaxArrows arrows the check still runs
    // but nothing is added.
    if (since_arrow_m_ >= arrow_spacing_m_ && arrows_.size() < kMaxArrows) {
        since_arrow_m_ = 0;
        arrows_.push_back({e.pose.x_m, e.pose.z_m, e.pose.heading_rad});
    }
}

RgbaImage PathPicture::picture() const {
    RgbaImage img = floor_picture(floor_, frame_);
    Canvas c(img);
    const int side = std::max(frame_.width, frame_.height);
    // Line widths grow with the picture so that the path reads at any size.
    const double r = std::max(1.0, side / 400.0);
    const Rgb8 ink{20, 20, 20};
    // Each marked pixel is redrawn as a disc of radius r around its centre, which thickens the
    // one-pixel path.
    for (int j = 0; j < frame_.height; ++j) {
        for (int i = 0; i < frame_.width; ++i) {
            if (path_[static_cast<std::size_t>(j) * frame_.width + i]) {
                c.disc(i + 0.5, j + 0.5, r, ink);
            }
        }
    }
    // The same mapping as mark() but without flooring, giving fractional pixel positions for the
    // markers.
    const auto to_px = [this](double x, double z) {
        return std::pair<double, double>{(z - frame_.z_min_m) / frame_.texel_z_m,
                                         (frame_.x_max_m - x) / frame_.texel_x_m};
    };
    // Arrows: a chevron pointing the way the robot drove.
    const double a = 5 * r;
    const Rgb8 arrow{230, 110, 0};
    for (const Arrow& ar : arrows_) {
        const auto [u, v] = to_px(ar.x_m, ar.z_m);
        // The driving direction in pixels; heading 0 points up the picture (+x), since du = 0 and
        // dv = −1.
        const double du = -std::sin(ar.heading_rad), dv = -std::cos(ar.heading_rad);
        // The tip sits 0.6a ahead of the pose; each stroke goes back by a and out sideways by
        // 0.7a, one to each side, forming a chevron.
        const double tu = u + du * a * 0.6, tv = v + dv * a * 0.6;
        c.line(tu, tv, tu - du * a + dv * a * 0.7, tv - dv * a - du * a * 0.7, r, arrow);
        c.line(tu, tv, tu - du * a - dv * a * 0.7, tv - dv * a + du * a * 0.7, r, arrow);
    }
    // The start: a green ring; the end: a red square.
    const auto [su, sv] = to_px(start_x_m_, start_z_m_);
    c.ring(su, sv, 4 * r + 2, r * 0.9, Rgb8{20, 150, 50});
    // The constructor's add() sets has_last_, so a constructed picture always gets its end square.
    if (has_last_) {
        const auto [eu, ev] = to_px(last_x_, last_z_);
        // Half-side of the end square, drawn as four strokes around the last point.
        const double e = 3 * r + 1;
        c.line(eu - e, ev - e, eu + e, ev - e, r * 0.9, Rgb8{200, 30, 30});
        c.line(eu + e, ev - e, eu + e, ev + e, r * 0.9, Rgb8{200, 30, 30});
        c.line(eu + e, ev + e, eu - e, ev + e, r * 0.9, Rgb8{200, 30, 30});
        c.line(eu - e, ev + e, eu - e, ev - e, r * 0.9, Rgb8{200, 30, 30});
    }

    // The gate, over the start ring when it is at the start: a bar across the line, five line
    // widths long (at least 20 pixels), in black and white squares.
    if (gate_) {
        const auto [gu, gv] = to_px(gate_->x_m, gate_->z_m);
        // Across the line: the heading turned a quarter, in pixels (u along z, v against x).
        const double au = -std::cos(gate_->heading_rad), av = std::sin(gate_->heading_rad);
        // Half the bar's length in pixels, e.g. a 0.02 m line on 0.001 m texels gives half = 50
        // and a 100-pixel bar.
        const double half = std::max(10.0, 2.5 * gate_line_width_m_ / frame_.texel_z_m);
        const int squares = 6;
        for (int k = 0; k < squares; ++k) {
            // Six equal segments from −half to +half, alternating black and white and starting
            // black.
            const double t0 = -half + 2 * half * k / squares;
            const double t1 = -half + 2 * half * (k + 1) / squares;
            c.line(gu + au * t0, gv + av * t0, gu + au * t1, gv + av * t1, 1.5 * r,
                   k % 2 == 0 ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255});
        }
    }

    // A scale bar of 1, 2 or 5 times a power of ten, about a fifth of the width, bottom left.
    const double width_m = frame_.width * frame_.texel_z_m;
    const double target = width_m / 5;
    // Starts from the largest power of ten not above the target and raises it by the factors below
    // while the product stays within the target; e.g. a 1.5 m wide picture gives target 0.3 m,
    // base 0.1 m, and the ×2 check (0.2 ≤ 0.3) makes the bar 0.2 m.
    double bar_m = std::pow(10.0, std::floor(std::log10(target)));
    for (const double f : {2.0, 5.0, 10.0}) {
        if (bar_m * f <= target) {
            bar_m = std::pow(10.0, std::floor(std::log10(target))) * f;
        }
    }
    const int bar_px = static_cast<int>(std::lround(bar_m / frame_.texel_z_m));
    // One font pixel per 250 picture pixels of the larger side, at least 1; the bar is at least 2
    // pixels thick.
    const int scale = std::max(1, static_cast<int>(std::lround(side / 250.0)));
    const int thick = std::max(2, 2 * scale);
    char label[32];
    // Under a metre the label is in centimetres, e.g. 0.2 gives "20 cm"; %g drops trailing zeros,
    // so the label stays within the font's digits, '.', 'c', 'm' and space.
    if (bar_m >= 1) {
        std::snprintf(label, sizeof label, "%g m", bar_m);
    } else {
        std::snprintf(label, sizeof label, "%g cm", bar_m * 100);
    }
    const int margin = 4 * scale + 2;
    const int u0 = margin, v1 = frame_.height - margin;
    const int text_h = 5 * scale;
    // Drawn only when the bar is at least 4 pixels long, fits across the width with its margins,
    // and its ticks and label fit above the bottom margin; otherwise the picture has no scale bar.
    if (bar_px >= 4 && u0 + bar_px + margin <= frame_.width && text_h + 4 * thick < v1) {
        const Rgb8 white{255, 255, 255};
        // A white backing box a little larger than the bar, ticks and label keeps them readable
        // over any floor.
        c.box(u0 - scale, v1 - text_h - 3 * thick - 2 * scale, u0 + bar_px + scale + 1, v1 + scale,
              white);
        c.box(u0, v1 - thick, u0 + bar_px, v1, ink);
        // End ticks twice the bar's thickness high, one font pixel wide, at both ends.
        c.box(u0, v1 - 2 * thick, u0 + scale, v1, ink);
        c.box(u0 + bar_px - scale, v1 - 2 * thick, u0 + bar_px, v1, ink);
        c.text(u0 + 2 * scale, v1 - 2 * thick - text_h - scale, label, scale, ink);
    }
    return img;
}

bool PathPicture::write(const RunOutcome&, std::string& error) {
    return write_png(path(), picture(), error);
}

}  // namespace sim
