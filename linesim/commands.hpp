// The launcher's subcommands. Each adds itself, with its options, to the program; when it is the
// one chosen, its callback runs and stores the process's exit status in `status`.
// Exit statuses: the controller's own; 2 for bad usage or a bad world; 3 for unmet --require-*
// criteria, a run that ended before its duration or sweep runs that failed; 4 for an output or
// a summary that was not written; 124 for a run past --timeout; 128 + N when signal N
// interrupted the launcher.
#pragma once

#include <CLI/CLI.hpp>

namespace linesim {

void add_run_command(CLI::App& app, int& status);
void add_check_command(CLI::App& app, int& status);
void add_sweep_command(CLI::App& app, int& status);
void add_tracks_command(CLI::App& app, int& status);
void add_compare_command(CLI::App& app, int& status);
void add_studio_command(CLI::App& app, int& status);
void add_worlds_command(CLI::App& app, int& status);

}  // namespace linesim
