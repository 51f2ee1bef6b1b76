// The files a world's `output` section asks for, each made by one output recorder. Adding an
// output: its recorder in a file of its own here, and one line in make_outputs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/recorders/recorder.hpp"
#include "sim/recorders/run_metrics.hpp"

namespace sim {

class World;

// The output recorders the world asks for, in the order their files are written. The run's
// metrics come first in every step, so an output may read the step's figures from `metrics`.
std::vector<std::unique_ptr<OutputRecorder>> make_outputs(const World& world,
                                                          const MetricsRecorder& metrics);

// One output's fate at the end of the run.
struct OutputResult {
    std::string label;
    std::string path;
    bool written = false;
    std::string error;  // why not, when not written
};

}  // namespace sim
