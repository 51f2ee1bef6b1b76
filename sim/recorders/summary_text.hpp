// The run's summary as the lines printed on stderr at the end of a run.
#pragma once

#include <string>

#include "sim/recorders/run_metrics.hpp"

namespace sim {

// `wall_s` is the run's wall-clock time.
std::string summary_text(const RunMetrics& m, const std::string& world_name, double wall_s);

}  // namespace sim
