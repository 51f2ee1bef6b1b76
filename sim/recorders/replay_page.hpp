// replay.html: one self-contained page that replays the run in any browser, offline. It shows
// the floor with the path, the robot and the floor its camera sees, the camera frame and the
// display at each step, charts of the wheel speeds and the distance to the line, and the
// summary's figures.
//
// The page's code and style are plain files (sim/web/) embedded at build time; the run's data
// goes into the page as one JSON object:
//   - per step (step 0 is the start): time, pose, wheel commands set in that step, distance to
//     the line, line pixels, as base64 of little-endian Float64Arrays;
//   - camera frames as PNG sheets (frames stacked top to bottom), and per step the frame the
//     controller last saw;
//   - the display's content after each step as runs of (length, palette index) in LEB128
//     bytes, a step whose content did not change pointing at the previous step's runs.
// A run too long for the page keeps every 2nd, 4th, ... step (the stride), so the page stays
// within a few tens of MB however long the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/recorders/floor_picture.hpp"
#include "sim/recorders/recorder.hpp"
#include "sim/recorders/run_metrics.hpp"

namespace sim {

class World;

class ReplayPage final : public OutputRecorder {
  public:
    ReplayPage(std::string path, const World& world, const MetricsRecorder& metrics);

    void on_step(const StepEvent& e) override;
    void on_frame(const FrameEvent& e) override;
    void on_display(const DisplayEvent& e) override;
    bool write(const RunOutcome& outcome, std::string& error) override;

    // The whole page for this outcome.
    std::string page(const RunOutcome& outcome);

    // Most steps and camera bytes (RGB) kept before the stride doubles.
    static constexpr std::size_t kMaxSteps = 100000;
    static constexpr std::size_t kMaxFrameBytes = 48u << 20;

  private:
    struct Step {
        std::int64_t step = 0;
        double time_s = 0, x_m = 0, z_m = 0, heading_rad = 0;
        double omega_left = 0, omega_right = 0;  // set during this step
        double distance_mm = 0;                  // NaN when not measured
        double line_pixels = -1;                 // -1: no frame in this step
        std::int64_t display_offset = 0;         // where its display runs start
    };

    // Closes the latest step: its commands and its display content.
    void close_step(const std::array<double, 2>& command_rad_s);
    void encode_display();
    void halve();
    bool kept(std::int64_t step) const { return step % stride_ == 0; }

    const World& world_;
    const MetricsRecorder& metrics_;
    std::int64_t stride_ = 1;
    std::vector<Step> steps_;
    bool open_ = false;  // the last entry of steps_ still waits for its commands

    int frame_w_ = 0, frame_h_ = 0;
    std::vector<std::uint8_t> frames_;       // RGB, kept frames one after the other
    std::vector<std::int64_t> frame_steps_;  // the step each kept frame came from

    int display_w_ = 0, display_h_ = 0;
    std::vector<std::uint32_t> display_;       // the display now
    std::vector<std::uint32_t> last_encoded_;  // the display as last encoded
    bool display_changed_ = true;              // since the last encoding
    std::vector<std::uint32_t> palette_;       // BGRA words as the display holds them
    std::unordered_map<std::uint32_t, std::size_t> palette_index_;
    std::vector<std::uint8_t> display_runs_;
    std::int64_t display_offset_ = 0;  // of the latest encoding
};

}  // namespace sim
