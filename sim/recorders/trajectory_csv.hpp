// trajectory.csv: one row per step, streamed to the file as the run goes (memory stays flat
// however long the run). Columns, in world names:
//   time_s          robot time at the step's end
//   x_m, z_m        the robot's centre then (Robot.m logs z as its x column and x as its y)
//   heading_rad     counterclockwise from +x
//   omega_left_rad_s, omega_right_rad_s
//                   the wheel commands set during that step (as Robot.m logs them); they drive
//                   the next step
//   distance_to_line_mm   as the summary measures it; empty when not measured
//   line_pixels     pixels of that step's frame at least half covered by a line (the world's
//                   measure, before noise); empty when no frame was rendered in that step
//   wheel_left_rad_s, wheel_right_rad_s
//                   only in worlds with motor effects (robot.motor_time_constant and the
//                   others, docs/worlds.md): the speed each wheel actually turned during the
//                   step, its mean over the step (wheel noise included)
// Numbers are in the shortest form that reads back exactly.
#pragma once

#include <cstdio>
#include <string>

#include "sim/recorders/recorder.hpp"
#include "sim/recorders/run_metrics.hpp"

namespace sim {

class TrajectoryCsv final : public OutputRecorder {
  public:
    // Opens the file now, so that rows go straight to it.
    // `turned`: the two columns of the wheels' speeds as turned are written.
    TrajectoryCsv(std::string path, const MetricsRecorder& metrics, bool turned = false);
    ~TrajectoryCsv() override;
    TrajectoryCsv(const TrajectoryCsv&) = delete;
    TrajectoryCsv& operator=(const TrajectoryCsv&) = delete;

    void on_step(const StepEvent& e) override;
    void on_frame(const FrameEvent& e) override;
    bool write(const RunOutcome& outcome, std::string& error) override;

  private:
    // Writes the pending row with the commands set during its step.
    void flush_row(const std::array<double, 2>& command_rad_s);

    const MetricsRecorder& metrics_;
    std::FILE* file_ = nullptr;
    int open_errno_ = 0;
    bool has_row_ = false;
    std::string row_;   // the latest step's row up to its commands
    std::string tail_;  // ... and after them
    bool turned_;
    std::string turned_text_;  // the speeds turned, when written
};

}  // namespace sim
