#include "linesim/sweep/sweep_local.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "linesim/common/progress_lines.hpp"
#include "linesim/run/run_folder.hpp"
#include "linesim/sweep/sweep_case.hpp"
#include "linesim/sweep/sweep_results.hpp"

namespace linesim {
namespace {

constexpr std::size_t kRowBatchBytes = 1024 * 1024;
constexpr int kRowBatchSeconds = 60;

}  // namespace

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
    std::mutex mutex;  // guards the shard, the rows not yet in it, the report and the progress
    drop_cut_row(shard_path);
    // Rows reach the shard in batches (one append of up to kRowBatchBytes, at least every
    // kRowBatchSeconds, and when the pool ends or stops): a row a run at a time made a
    // synchronous write of a block and its journal per run on the sweep's file system. Rows
    // not yet appended when the process dies are missing, so their runs run again.
    std::string pending;
    std::vector<int> pending_failed;  // per pending row: 1 when its run failed
    auto last_flush = std::chrono::steady_clock::now();
    const auto flush = [&]() -> bool {  // with `mutex` held
        if (pending.empty()) {
            return true;
        }
        try {
            append_shard_row(shard_path, pending);
        } catch (const std::exception& e) {
            report.write_error = e.what();
            next = todo.size();  // nothing more: rows would be lost
            pending.clear();
            pending_failed.clear();
            return false;
        }
        report.bytes_out += pending.size();
        for (const int failed : pending_failed) {
            ++report.ran;
            report.failed += failed;
        }
        pending.clear();
        pending_failed.clear();
        last_flush = std::chrono::steady_clock::now();
        return true;
    };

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
            pending += csv_row(sweep, c, record);
            pending_failed.push_back(record.failures.empty() ? 0 : 1);
            if (pending.size() >= kRowBatchBytes || std::chrono::steady_clock::now() - last_flush >=
                                                        std::chrono::seconds(kRowBatchSeconds)) {
                if (!flush()) {
                    return;
                }
            }
            const int shown = report.ran + static_cast<int>(pending_failed.size());
            int failed_shown = report.failed;
            for (const int f : pending_failed) {
                failed_shown += f;
            }
            bar.update(done_before + shown, failed_before + failed_shown);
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
    flush();
    bar.finish();
    report.interrupted = report.interrupted || (stop != nullptr && *stop);
    return report;
}

}  // namespace linesim
