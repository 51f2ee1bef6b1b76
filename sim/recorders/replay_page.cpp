/*
 * Gathers a replay of the run as events arrive and turns it into one HTML page with the data
 * embedded as a JSON object. Each on_step closes the entry still open, which means its wheel
 * commands and display content, and opens a new entry when the step falls on the stride. on_frame
 * and on_display attach to that open entry. When the step count or camera bytes pass their caps,
 * halve doubles the stride and drops what no longer falls on it. page closes the last step and
 * writes every column.
 */
#include "sim/recorders/replay_page.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "sim/recorders/json_text.hpp"
#include "sim/recorders/output_file.hpp"
#include "sim/recorders/page_template.hpp"
#include "sim/recorders/run_context.hpp"
#include "sim/recorders/summary_json.hpp"
#include "sim/web/web_text.hpp"
#include "sim/world.hpp"

namespace sim {
namespace {

// Marks a distance that was not measured, as for the start entry.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The floor picture's longer side [px]: sharp enough for a full-screen view.
constexpr double kFloorPictureSide = 1024;
// The tallest PNG sheet of camera frames [px], well within every browser's image limits.
constexpr int kSheetHeight = 8192;

// Base64 of `n` bytes as a JSON string.
void append_base64_string(std::string& out, const std::uint8_t* data, std::size_t n) {
    out += '"';
    append_base64(out, data, n);
    out += '"';
}

// A column of doubles as base64 of their little-endian bytes (a Float64Array in the page).
template <typename Get>
void append_column(std::string& out, const char* name, std::size_t n, Get get) {
    // Each double takes 8 bytes, and shifting the copied bit pattern writes them lowest byte
    // first, so the column is little-endian on any host: 1.0 (bits 0x3FF0000000000000) becomes 00
    // 00 00 00 00 00 F0 3F.
    std::vector<std::uint8_t> bytes(n * 8);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = get(i);
        std::uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        for (int b = 0; b < 8; ++b) {
            bytes[i * 8 + b] = static_cast<std::uint8_t>(u >> (8 * b));
        }
    }
    // The field starts with a comma, so the caller must already have written the object's first
    // member.
    out += ",\"";
    out += name;
    out += "\":";
    append_base64_string(out, bytes.data(), bytes.size());
}

// Unsigned LEB128 puts seven bits in each byte, lowest group first, with the top bit set on every
// byte but the last: 300 becomes 0xAC 0x02, and values below 128 take one byte.
void append_leb128(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void append_number_field(std::string& out, const char* name, double v) {
    out += ",\"";
    out += name;
    out += "\":";
    append_json_number(out, v);
}

}  // namespace

// Frame and display sizes are fixed here; later events of any other size are ignored.
ReplayPage::ReplayPage(std::string path, const World& world, const MetricsRecorder& metrics)
    : OutputRecorder("replay", std::move(path)), world_(world), metrics_(metrics) {
    frame_w_ = world.camera().width();
    frame_h_ = world.camera().height();
    display_w_ = world.display_width();
    display_h_ = world.display_height();
    // The display starts black and opaque, as the simulation's does.
    display_.assign(static_cast<std::size_t>(display_w_) * display_h_, 0xFF000000u);
    // Entry 0 is the start pose with no distance; it stays open so the first step event supplies
    // its commands.
    Step start;
    const Pose2& p = world.desc().robot_start;
    start.x_m = p.x_m;
    start.z_m = p.z_m;
    start.heading_rad = p.heading_rad;
    start.distance_mm = kNaN;
    steps_.push_back(start);
    open_ = true;
}

// Appends a new encoding only when the display was written since the last one and differs from
// what was last encoded, or nothing is encoded yet; otherwise the step reuses the previous offset.
// Example: pixels A A A B, both colours new, give bytes 03 00 01 01.
void ReplayPage::encode_display() {
    if (display_changed_) {
        display_changed_ = false;
        // Pastes of what was there already (a mask that did not change) cost nothing.
        std::vector<std::uint32_t>& last = last_encoded_;
        if (last != display_ || display_runs_.empty()) {
            last = display_;
            // The byte position in display_runs_ where this encoding starts.
            display_offset_ = static_cast<std::int64_t>(display_runs_.size());
            std::size_t i = 0;
            while (i < display_.size()) {
                const std::uint32_t c = display_[i];
                std::size_t j = i + 1;
                while (j < display_.size() && display_[j] == c) {
                    ++j;
                }
                // Colours get palette indices in the order they are first seen.
                auto it = palette_index_.find(c);
                if (it == palette_index_.end()) {
                    it = palette_index_.emplace(c, palette_.size()).first;
                    palette_.push_back(c);
                }
                append_leb128(display_runs_, j - i);
                append_leb128(display_runs_, it->second);
                i = j;
            }
        }
    }
    steps_.back().display_offset = display_offset_;
}

void ReplayPage::close_step(const std::array<double, 2>& command) {
    // Nothing is open when the latest step was off the stride or dropped by halve, and commands
    // arriving then are not recorded.
    if (!open_) {
        return;
    }
    open_ = false;
    steps_.back().omega_left = command[0];
    steps_.back().omega_right = command[1];
    // Encoding at close time means a step shows the display as it stood after all of that step's
    // display events.
    encode_display();
}

// Loops because one doubling may still leave too much. Kept steps are multiples of the stride
// (going from 2 to 4 keeps 0, 4, 8), so step 0 always stays.
void ReplayPage::halve() {
    while (steps_.size() > kMaxSteps || frames_.size() > kMaxFrameBytes) {
        stride_ *= 2;
        const bool last_kept = kept(steps_.back().step);
        std::erase_if(steps_, [this](const Step& s) { return !kept(s.step); });
        // If the open entry was dropped, the step stays closed so its commands and display are not
        // pinned on an earlier entry.
        open_ = open_ && last_kept;
        const std::size_t frame_bytes = static_cast<std::size_t>(frame_w_) * frame_h_ * 3;
        std::size_t kept_frames = 0;
        for (std::size_t i = 0; i < frame_steps_.size(); ++i) {
            if (kept(frame_steps_[i])) {
                // Frames are compacted in place; memmove because source and destination coincide
                // while nothing before has been dropped.
                std::memmove(frames_.data() + kept_frames * frame_bytes,
                             frames_.data() + i * frame_bytes, frame_bytes);
                frame_steps_[kept_frames++] = frame_steps_[i];
            }
        }
        frame_steps_.resize(kept_frames);
        frames_.resize(kept_frames * frame_bytes);
    }
}

void ReplayPage::on_step(const StepEvent& e) {
    // The event's command completes the entry still open, before this step's own entry is made.
    close_step(e.command_rad_s);
    if (!kept(e.step)) {
        return;
    }
    Step s;
    s.step = e.step;
    s.time_s = e.time_ms / 1000.0;
    s.x_m = e.pose.x_m;
    s.z_m = e.pose.z_m;
    s.heading_rad = e.pose.heading_rad;
    // This is whatever MetricsRecorder's on_step stored last, so it belongs to this step only if
    // that recorder handles the event first.
    const double d = metrics_.last_distance_m();
    s.distance_mm = std::isnan(d) ? kNaN : 1000 * d;
    steps_.push_back(s);
    open_ = true;
    // Halving may drop the entry just added and leave nothing open.
    halve();
}

void ReplayPage::on_frame(const FrameEvent& e) {
    // A frame is taken only for the open entry's step and at the size fixed at construction.
    if (!open_ || steps_.back().step != e.step || e.width != frame_w_ || e.height != frame_h_) {
        return;
    }
    steps_.back().line_pixels = e.line_pixels;
    const std::size_t n = static_cast<std::size_t>(e.width) * e.height;
    // Every stored frame has the fixed size, so trimming 3 * n bytes removes exactly the last one.
    if (!frame_steps_.empty() && frame_steps_.back() == e.step) {
        frames_.resize(frames_.size() - 3 * n);  // a second frame in one step replaces the first
        frame_steps_.pop_back();
    }
    const std::size_t at = frames_.size();
    frames_.resize(at + 3 * n);
    std::uint8_t* out = frames_.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t px = e.pixels[i];
        out[3 * i] = static_cast<std::uint8_t>(px >> 16);  // red
        out[3 * i + 1] = static_cast<std::uint8_t>(px >> 8);
        out[3 * i + 2] = static_cast<std::uint8_t>(px);
    }
    frame_steps_.push_back(e.step);
    halve();
}

void ReplayPage::on_display(const DisplayEvent& e) {
    if (e.width == display_w_ && e.height == display_h_) {
        // Only the copy is made here; encoding waits for the step's close, so several updates in
        // one step cost one encoding.
        std::copy(e.pixels, e.pixels + display_.size(), display_.begin());
        display_changed_ = true;
    }
}

std::string ReplayPage::page(const RunOutcome& outcome) {
    // Closing with the outcome's command finishes the last open step before anything is written.
    close_step(outcome.command_rad_s);
    const WorldDesc& w = world_.desc();
    std::string d = "{\"world\":";
    append_json_string(d, w.name);
    d += ",\"stride\":" + std::to_string(stride_);
    d += ",\"summary\":" + summary_json_text(outcome);

    // How the run was made: the header and the page's title.
    const RunContext rc = read_run_context();
    d += ",\"run\":{\"controller\":";
    append_json_string(d, rc.controller);
    d += ",\"folder\":";
    append_json_string(d, rc.folder);
    d += ",\"settings\":[";
    for (std::size_t i = 0; i < rc.settings.size(); ++i) {
        d += i > 0 ? "," : "";
        append_json_string(d, rc.settings[i]);
    }
    d += "],\"seed\":" + std::to_string(w.noise_seed);
    append_number_field(d, "camera_noise", w.camera_noise);
    append_number_field(d, "wheel_speed_noise", w.wheel_speed_noise);
    d += "}";

    // Laps: the gate and the robot times at which it was crossed.
    d += ",\"laps\":{\"counted\":";
    d += outcome.metrics->laps_counted ? "true" : "false";
    d += ",\"crossings_s\":[";
    const std::vector<std::int64_t>& crossings = outcome.metrics->gate_crossings_ms;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        d += i > 0 ? "," : "";
        // Crossing times are stored in ms and written in seconds.
        append_json_number(d, static_cast<double>(crossings[i]) / 1000.0);
    }
    d += "],\"gate\":";
    if (metrics_.has_gate()) {
        const Pose2 g = metrics_.gate_pose();
        d += "{\"x_m\":";
        append_json_number(d, g.x_m);
        append_number_field(d, "z_m", g.z_m);
        append_number_field(d, "heading_rad", g.heading_rad);
        append_number_field(d, "line_width_m", metrics_.gate_width_m());
        d += "}";
    } else {
        d += "null";
    }
    d += "}";

    // The floor.
    const double side = std::max(w.floor_size_x_m, w.floor_size_z_m);
    // The value passed is the larger floor side divided by 1024, unless half a floor texel is
    // larger: a 4 m floor gives about 3.9 mm, raised to 5 mm by a 1 cm texel.
    const PictureFrame pf =
        picture_frame(w, std::max(side / kFloorPictureSide, w.floor_texel_m / 2));
    const RgbaImage floor = floor_picture(world_.floor(), pf);
    std::vector<std::uint8_t> png;
    std::string error;
    d += ",\"floor\":{\"png\":";
    // If encoding fails, the page gets null instead of the picture.
    if (encode_png(floor.pixels.data(), floor.width, floor.height, 4, png, error)) {
        append_base64_string(d, png.data(), png.size());
    } else {
        d += "null";
    }
    append_number_field(d, "x_max_m", pf.x_max_m);
    append_number_field(d, "z_min_m", pf.z_min_m);
    append_number_field(d, "size_x_m", w.floor_size_x_m);
    append_number_field(d, "size_z_m", w.floor_size_z_m);
    d += "}";

    d += ",\"robot\":{\"body_radius_m\":";
    append_json_number(d, w.body_radius_m);
    append_number_field(d, "axle_length_m", w.axle_length_m);
    append_number_field(d, "wheel_radius_m", w.wheel_radius_m);
    append_number_field(d, "max_wheel_speed_rad_s", w.max_wheel_speed_rad_s);
    d += "}";

    // The camera: the floor it sees (corners of the lowest and highest rows that meet the
    // floor, in the robot's frame), its frames as PNG sheets, and each step's frame.
    const CameraModel& cam = world_.camera();
    d += ",\"camera\":{\"width\":" + std::to_string(frame_w_) +
         ",\"height\":" + std::to_string(frame_h_) + ",\"view\":";
    // Skips rows that never meet the floor; if none do, the view is null.
    int top = 0;
    while (top < frame_h_ && !cam.rows()[top].hits_floor) {
        ++top;
    }
    if (top < frame_h_) {
        d += "[";
        const int corners[4][2] = {
            {0, top}, {frame_w_ - 1, top}, {frame_w_ - 1, frame_h_ - 1}, {0, frame_h_ - 1}};
        for (int c = 0; c < 4; ++c) {
            double fwd = 0, left = 0;
            cam.floor_point(corners[c][0], corners[c][1], fwd, left);
            d += c > 0 ? ",[" : "[";
            append_json_number(d, fwd);
            d += ",";
            append_json_number(d, left);
            d += "]";
        }
        d += "]";
    } else {
        d += "null";
    }
    // Sets frames per sheet so a sheet stays within 8192 px, but holds at least one frame: 120 px
    // frames give 68 per sheet, 8160 px tall.
    const int per_sheet = std::max(1, kSheetHeight / std::max(1, frame_h_));
    const std::size_t frame_bytes = static_cast<std::size_t>(frame_w_) * frame_h_ * 3;
    d += ",\"per_sheet\":" + std::to_string(per_sheet) + ",\"sheets\":[";
    for (std::size_t first = 0; first < frame_steps_.size(); first += per_sheet) {
        const std::size_t count = std::min<std::size_t>(per_sheet, frame_steps_.size() - first);
        if (first > 0) {
            d += ",";
        }
        // Consecutive kept frames lie back to back in frames_, so they form one image count *
        // frame_h_ rows tall; the last sheet may hold fewer.
        if (encode_png(frames_.data() + first * frame_bytes, frame_w_,
                       static_cast<int>(count) * frame_h_, 3, png, error)) {
            append_base64_string(d, png.data(), png.size());
        } else {
            d += "null";
        }
    }
    d += "]";
    // frame_of_step gives each step the index of the latest kept frame from it or an earlier step,
    // or -1 before any. It relies on both lists rising and on i being asked in order: frames from
    // steps 0 and 4 give steps 0, 2, 4 the values 0, 0, 1.
    std::size_t next_frame = 0;
    double last_frame = -1;
    append_column(d, "frame_of_step", steps_.size(), [&](std::size_t i) {
        while (next_frame < frame_steps_.size() && frame_steps_[next_frame] <= steps_[i].step) {
            last_frame = static_cast<double>(next_frame++);
        }
        return last_frame;
    });
    d += "}";

    d += ",\"display\":{\"width\":" + std::to_string(display_w_) +
         ",\"height\":" + std::to_string(display_h_) + ",\"palette\":[";
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        if (i > 0) {
            d += ',';
        }
        d += std::to_string(palette_[i]);
    }
    d += "],\"runs\":";
    append_base64_string(d, display_runs_.data(), display_runs_.size());
    append_column(d, "offset_of_step", steps_.size(),
                  [&](std::size_t i) { return static_cast<double>(steps_[i].display_offset); });
    d += "}";

    d += ",\"steps\":{\"count\":" + std::to_string(steps_.size());
    // Writes one double member of every entry as a column, chosen by a pointer to that member.
    const auto col = [&](const char* name, double Step::*field) {
        append_column(d, name, steps_.size(), [&](std::size_t i) { return steps_[i].*field; });
    };
    // Step numbers go through double, exact up to 2^53.
    append_column(d, "step", steps_.size(),
                  [&](std::size_t i) { return static_cast<double>(steps_[i].step); });
    col("time_s", &Step::time_s);
    col("x_m", &Step::x_m);
    col("z_m", &Step::z_m);
    col("heading_rad", &Step::heading_rad);
    col("omega_left_rad_s", &Step::omega_left);
    col("omega_right_rad_s", &Step::omega_right);
    col("distance_mm", &Step::distance_mm);
    col("line_pixels", &Step::line_pixels);
    d += "}}";

    return fill_page(replay_html_text(), replay_css_text(), d, draw_js_text() + replay_js_text());
}

bool ReplayPage::write(const RunOutcome& outcome, std::string& error) {
    // Builds the whole page first, then returns write_output_file's result with error as it left
    // it.
    return write_output_file(path(), page(outcome), error);
}

}  // namespace sim
