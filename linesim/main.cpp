// linesim: runs controllers in the built-in world, one process per run, each in a run folder of
// its own, and reports what they left.
#include <cstdio>
#include <string>

#include "linesim/commands.hpp"

#ifndef LINESIM_VERSION
#define LINESIM_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    CLI::App app{"linesim: run a line-following controller in the built-in world"};
    app.set_version_flag("--version", std::string("linesim ") + LINESIM_VERSION);
    app.require_subcommand(1);
    int status = 0;
    linesim::add_run_command(app, status);
    linesim::add_check_command(app, status);
    linesim::add_sweep_command(app, status);
    linesim::add_tracks_command(app, status);
    linesim::add_compare_command(app, status);
    linesim::add_studio_command(app, status);
    linesim::add_worlds_command(app, status);
    // A first word that is no subcommand: CLI11 would only say that one is required.
    std::string known;
    bool is_known = false;
    for (const CLI::App* sub : app.get_subcommands({})) {
        known += (known.empty() ? "" : ", ") + sub->get_name();
        is_known = is_known || (argc > 1 && sub->get_name() == argv[1]);
    }
    if (argc > 1 && argv[1][0] != '-' && !is_known) {
        std::fprintf(stderr,
                     "linesim: unknown subcommand %s; expected one of %s (see linesim --help)\n",
                     argv[1], known.c_str());
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, not the whole usage: the help is one option away.
        std::string where = "linesim";
        for (const CLI::App* sub : app.get_subcommands()) {
            where += " " + sub->get_name();
        }
        std::fprintf(stderr, "linesim: %s (see %s --help)\n", e.what(), where.c_str());
        return 2;
    }
    return status;
}
