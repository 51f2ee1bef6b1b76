// Lap timing: the robot's progress along the timed line (metres, signed, 0 at the start) is
// followed step by step, and each time it first reaches the next gate position the crossing's
// robot time is interpolated between the two steps and rounded to the millisecond. On a closed
// line the gate recurs every line length; an open course has one gate, its finish.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class LapTimer {
  public:
    // The most crossings kept: a line shorter than a step's travel could otherwise be crossed
    // without bound in one step.
    static constexpr std::size_t kMaxCrossings = 100000;

    LapTimer() = default;
    // `first_gate_m`: progress of the first gate ahead of the start (> 0), `period_m`: distance
    // between gates (the line's length; 0 for an open course's single finish). `start_counts`:
    // the robot starts on the gate, so time 0 is the first crossing.
    LapTimer(double first_gate_m, double period_m, bool start_counts);

    // The progress went from `before_m` at `before_ms` to `after_m` at `after_ms`.
    void advance(double before_m, double after_m, std::int64_t before_ms, std::int64_t after_ms);

    // Robot times [ms] of the forward crossings so far, in order.
    const std::vector<std::int64_t>& crossings_ms() const { return crossings_ms_; }

  private:
    double next_gate_m_ = 0;
    double period_m_ = 0;
    bool done_ = true;
    std::vector<std::int64_t> crossings_ms_;
};

// The gate's first position ahead of the start on a closed line of `length_m`, given the
// gate's and the start's arc lengths along it, and whether the start lies on the gate (within
// `kOnGate_m` of it either way: then time 0 is the first crossing, and the first gate ahead is
// the next lap's).
struct ClosedGate {
    double first_gate_m = 0;
    bool start_counts = false;
};
inline constexpr double kOnGate_m = 0.001;
ClosedGate closed_gate(double gate_s_m, double start_s_m, double length_m);

// Lap times [s] from crossing times [ms]: the differences of consecutive crossings.
std::vector<double> lap_times_s(const std::vector<std::int64_t>& crossings_ms);

}  // namespace sim
