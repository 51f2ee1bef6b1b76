// linesim studio [--port N] [DIR]: the local web app (linesim/studio/studio_server.hpp).
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "linesim/commands.hpp"
#include "linesim/studio/studio_server.hpp"

namespace linesim {

void add_studio_command(CLI::App& app, int& status) {
    struct Options {
        std::string dir;
        int port = 0;
    };
    // The options sit in a shared_ptr so they outlive this function for the parser to fill and the
    // callback to read.
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "studio",
        "Serve the studio on 127.0.0.1: watch runs live and draw tracks in the browser, with "
        "files read and written only under DIR; prints the URL to open");
    cmd->add_option("DIR", o->dir, "Folder of world files and runs (default: here)");
    cmd->add_option("--port", o->port, "Port on 127.0.0.1 (default: any free one)")
        ->check(CLI::Range(0, 65535));
    cmd->callback([o, &status]() {
        try {
            status = studio::run_studio(o->dir, o->port);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "linesim studio: %s\n", e.what());
            // Any failure to start or serve is one line on stderr and status 2.
            status = 2;
        }
    });
}

}  // namespace linesim
