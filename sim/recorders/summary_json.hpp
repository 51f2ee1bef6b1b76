// summary.json: the run's figures for programs (the launcher, sweeps). One object, keys in a
// fixed order, units in the names, numbers that read back exactly; deterministic for a given
// world and binary except wall_time_s.
#pragma once

#include <string>

#include "sim/recorders/recorder.hpp"
#include "sim/recorders/run_metrics.hpp"

namespace sim {

// The text of summary.json.
std::string summary_json_text(const RunOutcome& outcome);

class SummaryJson final : public OutputRecorder {
  public:
    explicit SummaryJson(std::string path) : OutputRecorder("summary", std::move(path)) {}
    bool write(const RunOutcome& outcome, std::string& error) override;
};

}  // namespace sim
