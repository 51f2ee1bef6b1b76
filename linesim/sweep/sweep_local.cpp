#include "linesim/sweep/sweep_local.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "linesim/common/progress_lines.hpp"
#include "linesim/run/run_folder.hpp"
#include "linesim/sweep/sweep_case.hpp"
#include "linesim/sweep/sweep_results.hpp"

namespace linesim {

PoolReport run_pool(const Sweep& sweep, const std::vector<int>& todo, const PoolFolders& folders,
                    int jobs, const std::string& shard_path, bool progress, int done_before,
                    int failed_before, const volatile std::sig_atomic_t* stop) {
    PoolReport report;
    WorldCache worlds;
    remove_cut_moves(folders.out_dir + "/runs");
    std::optional<ScratchFolder> scratch;
    try {
        scratch.emplace(folders.scratch_root);
    } catch (const FolderWriteError& e) {
        report.write_error = e.what();
        return report;
    }
    WorstRuns worst(static_cast<std::size_t>(kWorstReplays));
    const CaseFolders where{scratch->path(), folders.out_dir, folders.keep, &worst};
    SweepProgress bar(static_cast<int>(sweep.cases.size()), done_before, progress);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;  // guards the shard, the report and the progress line
    drop_cut_row(shard_path);

    const auto worker = [&] {
        for (;;) {
            if (stop != nullptr && *stop) {
                return;
            }
            const std::size_t i = next.fetch_add(1);
            if (i >= todo.size()) {
                return;
            }
            const Case& c = sweep.cases[static_cast<std::size_t>(todo[i])];
            bool interrupted = false;
            RunRecord record;
            std::uintmax_t moved = 0;
            try {
                record = run_case(sweep, c, where, worlds, stop, &interrupted, &moved);
            } catch (const FolderWriteError& e) {
                const std::lock_guard<std::mutex> lock(mutex);
                report.write_error = e.what();
                next = todo.size();  // no row: the case runs again next time
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            report.bytes_out += moved;
            if (interrupted) {
                report.interrupted = true;
                continue;
            }
            try {
                const std::string row = csv_row(sweep, c, record);
                append_shard_row(shard_path, row);
                report.bytes_out += row.size();
            } catch (const std::exception& e) {
                report.write_error = e.what();
                next = todo.size();  // nothing more: rows would be lost
                return;
            }
            ++report.ran;
            report.failed += !record.failures.empty();
            bar.update(done_before + report.ran, failed_before + report.failed);
        }
    };
    const int n = std::max(1, std::min<int>(jobs, static_cast<int>(todo.size())));
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back(worker);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    bar.finish();
    report.interrupted = report.interrupted || (stop != nullptr && *stop);
    return report;
}

}  // namespace linesim
