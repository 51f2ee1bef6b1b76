// The launcher's subcommands. Each adds itself, with its options, to the program; when it is the
// one chosen, its callback runs and stores the process's exit status in `status`.
// Exit statuses: the controller's own; 2 for bad usage or a bad world; 3 for unmet --require-*
// criteria; 4 for an output that could not be written.
#pragma once

#include <CLI/CLI.hpp>

namespace linesim {

void add_run_command(CLI::App& app, int& status);
void add_check_command(CLI::App& app, int& status);
void add_sweep_command(CLI::App& app, int& status);
void add_tracks_command(CLI::App& app, int& status);
void add_compare_command(CLI::App& app, int& status);
void add_studio_command(CLI::App& app, int& status);

}  // namespace linesim
