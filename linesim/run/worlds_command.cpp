// linesim worlds: the worlds `linesim run NAME` finds by name, and where each one is.
#include <algorithm>
#include <cstdio>
#include <string>

#include "linesim/commands.hpp"
#include "linesim/run/world_source.hpp"

namespace linesim {

// status is set by the callback after parsing, so the caller's int must outlive the app's run.
void add_worlds_command(CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand(
        "worlds", "List the worlds that linesim run and check find by name, and their files");
    cmd->callback([&status]() {
        const auto worlds = known_worlds();
        // Names are padded to the longest one so the paths line up in one column.
        std::size_t width = 0;
        for (const auto& [name, path] : worlds) {
            width = std::max(width, name.size());
        }
        for (const auto& [name, path] : worlds) {
            std::printf("%-*s  %s\n", static_cast<int>(width), name.c_str(), path.c_str());
        }
        // When nothing is found, only the first folder is named and the exit status is 1.
        if (worlds.empty()) {
            std::fprintf(stderr, "linesim: no worlds found in %s\n", world_dirs().front().c_str());
            status = 1;
            return;
        }
        status = 0;
    });
}

}  // namespace linesim
