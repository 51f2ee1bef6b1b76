/*
 * Collects how the run was made: the controller's command line from the environment, or else this
 * process's own, the non-empty settings lines, and the working directory, left empty when getcwd
 * fails.
 */
#include "sim/recorders/run_context.hpp"

#include "sim/launch_protocol.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim {
namespace {

// This process's own command line (Linux), arguments joined by spaces.
std::string own_command_line() {
    // Arguments here end in NUL bytes; trailing ones are dropped so no trailing space remains, and
    // an unreadable file gives an empty string.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!raw.empty() && raw.back() == '\0') {
        raw.pop_back();
    }
    for (char& c : raw) {
        c = c == '\0' ? ' ' : c;
    }
    return raw;
}

}  // namespace

RunContext read_run_context() {
    RunContext c;
    const char* controller = std::getenv(kControllerEnv);
    c.controller = controller != nullptr ? controller : own_command_line();
    if (const char* settings = std::getenv(kSettingsEnv)) {
        std::istringstream lines(settings);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                c.settings.push_back(line);
            }
        }
    }
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) {
        c.folder = buf;
    }
    return c;
}

}  // namespace sim
