// The Slurm executor: one job-array task per chunk of cases. Each task runs
//   linesim sweep --out DIR --run-chunk K --chunk-size S
// which runs its chunk's cases one after another from the sweep file frozen in DIR and appends
// their rows to DIR/shards/chunk-K.csv; collecting merges the shards into results.csv exactly
// as the local pool's shard is. DIR must be on a path every node sees.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace linesim {

// "0-5,7,9-12" for the sorted chunk numbers.
std::string array_spec(const std::vector<int>& chunks);

// Throws RunError when a path the batch script holds (the sweep folder, given as `option`
// --out, or the scratch folder, --scratch) cannot be written into it safely (a line break would
// start a line of its own, a shell command or an #SBATCH option).
void check_slurm_folder(const std::string& path, const std::string& option = "--out");

// The batch script: the array of `chunks`, one CPU per task, each task's log in DIR/slurm/.
// `task_args` are further words of each task's command line (--scratch DIR, --keep failed,
// --timeout S as given to the sweep), each quoted for sh.
std::string slurm_batch_script(const std::string& linesim_exe, const std::string& out_dir,
                               const std::string& job_name, const std::vector<int>& chunks,
                               int chunk_size, const std::vector<std::string>& sbatch_options = {},
                               const std::vector<std::string>& task_args = {});

// Submits a batch script with sbatch and returns the job id. Throws RunError with sbatch's own
// message when it refuses.
std::string sbatch_submit(const std::string& script_path);

// Waits until job `job_id` has left the queue, calling `on_poll` with the number of its tasks
// still queued or running about twice a second. Returns false when `stop` was set first (the
// job is cancelled then). Throws RunError when squeue cannot be asked.
bool wait_for_job(const std::string& job_id, const std::function<void(int)>& on_poll,
                  const volatile std::sig_atomic_t* stop);

// Runs a program (found in PATH) with arguments, returning its exit status (127 when it cannot
// be started) with its stdout and stderr.
int capture_command(const std::vector<std::string>& argv, std::string* out, std::string* err);

}  // namespace linesim
