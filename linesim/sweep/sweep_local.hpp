// The local executor: a pool of worker threads, each starting one controller process at a time,
// so at most `jobs` runs go at once, each in the pool's scratch folder. Finished runs' rows are
// appended to a shard in batches (1 MB, at least every minute, and when the pool ends or is
// stopped), so a sweep stopped half-way (Ctrl-C, a crash, a lost node) resumes where it was,
// running again at most the runs of one batch that had not reached the shard.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "linesim/sweep/sweep_file.hpp"

namespace linesim {

struct PoolReport {
    int ran = 0;     // runs finished by this call
    int failed = 0;  // of them, runs that failed
    bool interrupted = false;
    // The sweep's own write that failed (a run folder, a shard row), "" when none did: the pool
    // stopped there, and the run it was for has no row, so it runs again next time.
    std::string write_error;
    std::uintmax_t bytes_out = 0;  // written into the sweep's folder: kept run folders, rows
};

// Where a pool runs its cases (a scratch folder of its own made under `scratch_root`) and
// where it puts what it keeps (`out_dir`, the sweep's folder).
struct PoolFolders {
    std::string out_dir;
    std::string scratch_root;
    Keep keep = Keep::all;
};

// Runs the cases whose indices are in `todo`, appending their rows to `shard_path`.
// `done_before` and `failed_before` only feed the progress line (drawn when `progress`).
// `stop` set (by a signal handler) ends the runs going on and starts no other; runs it cut
// short leave no row, so they run again next time.
PoolReport run_pool(const Sweep& sweep, const std::vector<int>& todo, const PoolFolders& folders,
                    int jobs, const std::string& shard_path, bool progress, int done_before,
                    int failed_before, const volatile std::sig_atomic_t* stop);

}  // namespace linesim
