#include "linesim/sweep/sweep_case.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "linesim/run/run_folder.hpp"
#include "linesim/run/run_plan.hpp"
#include "linesim/run/world_overrides.hpp"
#include "sim/launch_protocol.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// The last non-empty line the world or the controller wrote on stderr: for a run that ended
// without a summary, usually the one line saying why (a world that does not load).
std::string last_stderr_line(const std::string& folder) {
    // The tail only: a controller may write gigabytes there.
    const std::string tail = read_file_tail(folder + "/" + sim::kStderrFile, 64 * 1024);
    std::istringstream in(tail);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            last = line;
        }
    }
    return last;
}

// `text` with the run folder's path taken out, so that a failure reads the same whichever
// folder (or executor) the sweep ran in: results.csv must not depend on it.
std::string without_folder(std::string text, const std::string& folder) {
    const std::string prefix = folder + "/";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        text.erase(at, prefix.size());
    }
    return text;
}

}  // namespace

WorldCache::Entry WorldCache::get(const std::string& path) {
    // Under the lock: the shared tree is only read while it is copied, and never at once by
    // two threads.
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = worlds_.find(path);
    if (it == worlds_.end()) {
        WorldSource w = find_world(path, false);
        YAML::Node tree = load_world_tree(w.text);
        it = worlds_.emplace(path, Entry{std::move(w), std::move(tree)}).first;
    }
    return Entry{it->second.source, YAML::Clone(it->second.tree)};
}

RunRecord run_case(const Sweep& sweep, const Case& c, const CaseFolders& where, WorldCache& worlds,
                   const volatile std::sig_atomic_t* stop, bool* interrupted,
                   std::uintmax_t* moved) {
    RunRecord record;
    *interrupted = false;
    *moved = 0;
    const std::string folder = (fs::path(where.scratch) / c.name).string();
    const std::string kept = (fs::path(where.out_dir) / "runs" / c.name).string();
    std::error_code ec;
    fs::remove_all(kept, ec);  // what an earlier attempt left
    try {
        PlanRequest request;
        WorldCache::Entry world = worlds.get(c.world);
        request.source = std::move(world.source);
        request.tree = std::move(world.tree);
        for (const Setting& setting : c.settings) {
            request.settings.push_back({setting.key, setting.value});
        }
        if (!c.seed.empty()) {
            request.settings.push_back({"noise.seed", c.seed});
        }
        // The summary and the replay page call the world by its case.
        request.name = c.name;
        // The sweep's outputs only: summary.json always, the replay page when asked for.
        request.outputs = {"summary"};
        if (sweep.replays != Replays::none) {
            request.outputs.push_back("replay");
        }
        request.header = "Case " + c.name + " of sweep " + sweep.name + " (" + sweep.source +
                         "), from " + request.source.name + ".";
        request.controller = c.controller;
        request.base_dir = sweep.base_dir;
        request.check_as_written = false;  // the sweep checked every world once before
        RunPlan plan = plan_run(request);
        plan.folder = folder;
        prepare_run_folder(folder);
        RunWatch watch;
        watch.stop_requested = stop;
        watch.timeout_s = sweep.timeout_s.value_or(60 + 2 * plan.world.duration_s);
        const RunOutcome outcome = run_in_folder(plan, watch);
        record.exit_status = outcome.exit_status;
        record.summary = outcome.summary;
        record.failures = judge_run(outcome, sweep.require);
        if (!outcome.summary) {
            const std::string why = last_stderr_line(folder);
            if (!why.empty()) {
                record.failures.push_back(why);
            }
        }
        *interrupted =
            stop != nullptr && *stop != 0 &&
            (outcome.signal != 0 || !outcome.summary || outcome.summary->end_reason == "signal");
    } catch (const FolderWriteError&) {
        throw;  // the sweep's own write: no result for this case, and the sweep stops
    } catch (const std::exception& e) {
        // A case that could not be run at all.
        record.exit_status = 127;
        record.failures = {e.what()};
        fs::create_directories(folder, ec);
        std::ofstream(folder + "/" + sim::kStderrFile) << e.what() << "\n";
    }
    const std::string real_folder = fs::weakly_canonical(folder, ec).string();
    for (std::string& f : record.failures) {
        f = without_folder(without_folder(f, folder), real_folder);
    }
    const bool passed = record.failures.empty();
    if (*interrupted || (passed && where.keep == Keep::failed)) {
        fs::remove_all(folder, ec);
        return record;
    }
    try {
        if (!passed || sweep.replays != Replays::failed_and_worst || where.worst == nullptr) {
            *moved = move_folder(folder, kept);
            return record;
        }
        // A passing run's page is kept while it is among the worst few seen so far.
        const std::lock_guard<std::mutex> lock(where.worst->mutex());
        const double distance = record.summary && record.summary->max_distance_mm
                                    ? *record.summary->max_distance_mm
                                    : 0.0;
        const auto [keep_page, dropped] = where.worst->offer(c.name, distance);
        if (!keep_page) {
            fs::remove(fs::path(folder) / "replay.html", ec);
        }
        if (dropped) {
            fs::remove(fs::path(where.out_dir) / "runs" / *dropped / "replay.html", ec);
        }
        *moved = move_folder(folder, kept);
    } catch (const FolderWriteError&) {
        fs::remove_all(folder, ec);
        throw;
    }
    return record;
}

}  // namespace linesim
