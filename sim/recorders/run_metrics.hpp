// The run's figures, gathered step by step: distance travelled, laps, how far the robot's
// centre stays from the line, how long no line was in view, whether it started off every line
// or left the floor. The summary on stderr and summary.json are both made from RunMetrics.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "sim/recorders/lap_timer.hpp"
#include "sim/recorders/recorder.hpp"
#include "sim/world_warnings.hpp"

namespace sim {

class World;

struct RunMetrics {
    std::int64_t steps = 0;
    double robot_time_s = 0;
    double distance_travelled_m = 0;  // path length of the robot's centre
    bool laps_counted = false;        // the robot started within 5 cm of a closed line
    // Signed progress along that line in line lengths (negative: driven against the line's
    // direction); 0 when not counted. laps_completed is its whole part, 0 when negative.
    double lap_fraction = 0;
    std::int64_t laps_completed = 0;
    // Robot times [ms] at which the robot first crossed each start/finish gate position going
    // forward (time 0 when it started on the gate), and the laps between them [s]. An open
    // course with a finish has at most one crossing, the finish, and its time is the one lap.
    std::vector<std::int64_t> gate_crossings_ms;
    std::vector<double> lap_times_s;
    std::int64_t measured_steps = 0;  // steps at which the distance to the line was measured
    double mean_distance_m = std::numeric_limits<double>::quiet_NaN();
    double max_distance_m = std::numeric_limits<double>::quiet_NaN();
    bool distance_to_centre = true;  // false: to the nearest line texel (floors given as images)
    std::int64_t frames = 0;         // camera frames rendered
    double line_lost_s = 0;          // frames with 9 or fewer line pixels, in time
    bool started_off_line = false;   // no line within 0.1 m of the start (or no line at all)
    double start_distance_m = std::numeric_limits<double>::quiet_NaN();  // NaN: no line
    bool left_floor = false;  // the robot's centre went past the floor's edge
};

class MetricsRecorder final : public Recorder {
  public:
    explicit MetricsRecorder(const World& world);

    void on_step(const StepEvent& e) override;
    void on_frame(const FrameEvent& e) override;

    RunMetrics metrics() const;
    bool left_floor() const { return left_floor_; }

    // Where the start/finish gate stands and the line's heading there; none when laps are not
    // timed. `gate_width_m`: the line's width there.
    bool has_gate() const { return lap_line_ >= 0; }
    Pose2 gate_pose() const { return gate_pose_; }
    double gate_width_m() const { return gate_width_m_; }

    // The distance [m] to the line measured at the latest step, NaN when not measured.
    double last_distance_m() const { return last_distance_m_; }

    // How far [m] the start may be from every line before the run warns about it.
    static constexpr double kStartReach = kStartReachM;

  private:
    double measure(double x_m, double z_m);

    const World& world_;
    std::int64_t steps_ = 0;
    std::int64_t time_ms_ = 0;
    double distance_m_ = 0;
    int lap_line_ = -1;         // the line timed, -1 for none
    bool open_course_ = false;  // it is open, timed to its finish
    double lap_s_m_ = 0;
    double progress_m_ = 0;
    LapTimer lap_timer_;
    Pose2 gate_pose_;
    double gate_width_m_ = 0;
    std::int64_t measured_ = 0;
    double line_distance_sum_m_ = 0;
    double line_distance_max_m_ = 0;
    int nearest_segment_ = -1;  // the segment nearest the robot at the last step, tried first
    double last_distance_m_ = std::numeric_limits<double>::quiet_NaN();
    std::int64_t frames_ = 0;
    std::int64_t no_line_ms_ = 0;
    double start_distance_m_ = std::numeric_limits<double>::quiet_NaN();
    bool left_floor_ = false;
};

}  // namespace sim
