// What a page needs to say how a run was made, beyond the world: the controller's command line,
// the settings given on top of the world file and the run folder. The launcher that starts the
// controller passes the first two in the environment (LINESIM_CONTROLLER, and LINESIM_SETTINGS
// as one "key=value" per line); a controller started by hand shows its own command line and no
// settings. The folder is the working directory, where the run's files go.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct RunContext {
    std::string controller;             // command line, arguments joined by spaces
    std::vector<std::string> settings;  // "key=value", in the order given
    std::string folder;                 // absolute path, empty when unknown
};

RunContext read_run_context();

}  // namespace sim
