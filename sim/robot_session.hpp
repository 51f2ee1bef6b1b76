// The one robot run that the C robot operations (robot_api/robot_api.h) act on.
//
// wb_robot_init loads the world named by the environment variable ROBOT_WORLD, or the default
// world compiled into the binary; a world that cannot be loaded ends the process with one line
// on stderr and exit status 2. wb_robot_cleanup prints the run's summary on stderr, writes the
// outputs the world asks for, and ends the session, so a process (a test) may start another.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/simulation.hpp"
#include "sim/world_file.hpp"

namespace sim {

// What the last session ended by wb_robot_cleanup left: its figures, why it ended, and the
// outputs that could not be written.
struct RunResult {
    RunMetrics metrics;
    EndReason end_reason = EndReason::controller;
    std::vector<std::string> outputs_failed;
};

// Makes the next wb_robot_init use this world instead of the environment's or the default.
void preload_world(WorldDesc desc);

// Makes the next wb_robot_init's simulation hand its events to `recorder` too (tests and
// tools that look at a whole run); not owned, and it must outlive that session.
void add_session_recorder(Recorder* recorder);

// The running session's simulation, or nullptr outside wb_robot_init .. wb_robot_cleanup.
Simulation* current_simulation();

// The result of the last run ended by wb_robot_cleanup in this process (empty before any).
const RunResult& last_run_result();

// A share in the running session (its world, simulation and so the camera frame's pixels), or
// nullptr outside a session. Memory of the session that a caller hands on without knowing how
// long it is kept (a Python view of the frame) stays allocated while the share is held, even
// after wb_robot_cleanup; its content is then that of the session's last step.
std::shared_ptr<const void> share_session();

// Loads the world the environment names (or the default). Throws WorldFileError.
WorldDesc world_from_environment();

}  // namespace sim
