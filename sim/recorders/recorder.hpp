// Recorders: everything a run leaves besides the controller's own output (the run's figures,
// the top view, the replay page, the trajectory and summary files) is a recorder that the
// simulation hands the run's events to, in the order they happen:
//
//   on_step     once per step, after the robot moved: its pose and the wheel speeds that moved it
//   on_frame    when a camera frame is rendered (at most once per camera reading)
//   on_display  when something is pasted on the display: its whole content afterwards
//
// An output recorder also writes one file when the run ends. Event data is only valid during
// the call; a recorder copies what it keeps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/geometry.hpp"

namespace sim {

struct RunMetrics;

struct StepEvent {
    std::int64_t step = 0;     // 1 for the first step
    std::int64_t time_ms = 0;  // robot time at the step's end
    int duration_ms = 0;
    Pose2 pose;                                     // at the step's end
    std::array<double, 2> command_rad_s{0.0, 0.0};  // left, right as commanded (held to the limit)
    std::array<double, 2> wheel_rad_s{0.0, 0.0};    // as the wheels turned (noise included)
};

struct FrameEvent {
    std::int64_t step = 0;                  // the step in which the controller asked for it
    Pose2 pose;                             // of the camera's reading
    const std::uint32_t* pixels = nullptr;  // width x height, bytes blue, green, red, alpha
    int width = 0, height = 0;
    int line_pixels = 0;  // pixels at least half covered by a line (before noise)
    int period_ms = 0;    // the camera's period: the time this frame stands for
};

struct DisplayEvent {
    std::int64_t step = 0;
    const std::uint32_t* pixels = nullptr;  // the whole display, width x height, BGRA
    int width = 0, height = 0;
};

// Why the run ended, as summary.json names it.
enum class EndReason { duration, signal, controller };
const char* end_reason_name(EndReason reason);

// What an output needs at the end of the run.
struct RunOutcome {
    const RunMetrics* metrics = nullptr;
    std::string world_name;
    EndReason end_reason = EndReason::controller;
    double wall_time_s = 0;
    // The wheel commands in force at the end: those the controller set in its last cycle.
    std::array<double, 2> command_rad_s{0.0, 0.0};
    // Outputs written before this one that failed (paths).
    std::vector<std::string> outputs_failed;
};

class Recorder {
  public:
    virtual ~Recorder() = default;
    virtual void on_step(const StepEvent&) {}
    virtual void on_frame(const FrameEvent&) {}
    virtual void on_display(const DisplayEvent&) {}
};

class OutputRecorder : public Recorder {
  public:
    // `label` names the output in messages ("top view", "summary").
    OutputRecorder(std::string label, std::string path)
        : label_(std::move(label)), path_(std::move(path)) {}
    const std::string& label() const { return label_; }
    const std::string& path() const { return path_; }
    // Writes the file. Returns false and sets `error` (the reason) when it could not.
    virtual bool write(const RunOutcome& outcome, std::string& error) = 0;

  private:
    std::string label_;
    std::string path_;
};

}  // namespace sim
