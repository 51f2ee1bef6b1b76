// linesim compare RUN_A RUN_B [--out compare.html]: two runs of one world on one page.
#include <cstdio>
#include <memory>
#include <string>

#include "linesim/commands.hpp"
#include "linesim/common/files.hpp"
#include "linesim/compare/compare_page.hpp"

namespace linesim {
namespace {

struct CompareOptions {
    std::string a, b;
    std::string out = "compare.html";
};

}  // namespace

void add_compare_command(CLI::App& app, int& status) {
    // Shared because the callback runs during parsing, after this function returns; the lambda's
    // copy keeps the options alive. status is captured by reference, so the caller's int must
    // outlive parsing.
    auto o = std::make_shared<CompareOptions>();
    CLI::App* cmd = app.add_subcommand(
        "compare",
        "Write one page that shows two runs of one world side by side: both paths and robots "
        "under one slider, both cameras and displays, overlaid charts, both summaries with their "
        "differences, and a button to the first step where their Robot.m rows differ");
    cmd->add_option("RUN_A", o->a, "Run folder (with replay.html and Robot.m)")->required();
    cmd->add_option("RUN_B", o->b, "Run folder of the same world")->required();
    cmd->add_option("--out", o->out, "The page to write (default: compare.html)");
    cmd->callback([o, &status]() {
        std::string page;
        try {
            page = compare_page(o->a, o->b);
        } catch (const CompareError& e) {
            std::fprintf(stderr, "linesim: %s\n", e.what());
            status = 2;
            return;
        }
        try {
            // Written aside and renamed, so a failed write leaves any older page in place; that
            // failure gives status 4.
            write_file_atomic(o->out, page);
        } catch (const FileError& e) {
            std::fprintf(stderr, "linesim: %s\n", e.what());
            status = 4;
            return;
        }
        std::printf("compare: %s (A: %s, B: %s)\n", o->out.c_str(), o->a.c_str(), o->b.c_str());
        status = 0;
    });
}

}  // namespace linesim
