/*
 * Prepares and drives a sweep on Slurm. slurm_batch_script writes an sh batch script whose array
 * tasks each rerun linesim sweep on one chunk. sbatch_submit hands that script to sbatch and
 * returns the job id, and wait_for_job polls squeue until no task of the job is left, or cancels
 * the job when a stop flag is set. capture_command runs these tools without a shell and collects
 * their stdout and stderr through pipes.
 */
#include "linesim/sweep/sweep_slurm.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "linesim/common/words.hpp"
#include "linesim/run/run_folder.hpp"
#include "sim/field_error.hpp"

// The process environment, passed unchanged to each spawned command.
extern char** environ;

namespace linesim {
namespace {

// Single-quoted for sh: every character literal.
std::string sh_quote(const std::string& s) {
    // Each ' is closed, escaped and reopened, so it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Only trailing newlines, carriage returns and spaces are removed; leading text stays.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

}  // namespace

// Runs of consecutive numbers collapse into ranges: {0,1,2,5,7,8} gives 0-2,5,7-8. Chunks are
// taken in the given order, and only a next value exactly one greater extends a range. An empty
// list gives an empty spec.
std::string array_spec(const std::vector<int>& chunks) {
    std::string spec;
    for (std::size_t i = 0; i < chunks.size();) {
        std::size_t j = i;
        while (j + 1 < chunks.size() && chunks[j + 1] == chunks[j] + 1) {
            ++j;
        }
        if (!spec.empty()) {
            spec += ',';
        }
        spec += std::to_string(chunks[i]);
        if (j > i) {
            spec += '-';
            spec += std::to_string(chunks[j]);
        }
        i = j + 1;
    }
    return spec;
}

void check_slurm_folder(const std::string& path, const std::string& option) {
    for (const char c : path) {
        // Bytes below 0x20, 0x7f and the double quote are refused: the folder lands inside the
        // double-quoted #SBATCH --output line, where a quote would end the value and a newline
        // would split the script. With option --out the message names the sweep folder, otherwise
        // the given option.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') {
            throw RunError(std::string(option == "--out" ? "the sweep folder's" : "the " + option) +
                           " path holds a line break, another control character or a double "
                           "quote, which a Slurm batch script cannot hold safely; choose another " +
                           option);
        }
    }
}

std::string slurm_batch_script(const std::string& linesim_exe, const std::string& out_dir,
                               const std::string& job_name, const std::vector<int>& chunks,
                               int chunk_size, const std::vector<std::string>& sbatch_options,
                               const std::vector<std::string>& task_args) {
    check_slurm_folder(out_dir);
    // Task arguments are held to the same byte rule as the folder.
    for (const std::string& arg : task_args) {
        check_slurm_folder(arg, "task option");
    }
    for (const std::string& option : sbatch_options) {
        const bool printable = std::all_of(option.begin(), option.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
        });
        // Each option must start with -- and be one printable line, because it is written verbatim
        // after #SBATCH.
        if (option.rfind("--", 0) != 0 || !printable) {
            throw RunError("--sbatch-option " + sim::printable(option, 80) +
                           ": expected one sbatch option on one line, such as --partition=debug");
        }
    }
    std::string s = "#!/bin/sh\n";
    s += "# Written by linesim sweep --slurm: one array task per chunk of " +
         counted(static_cast<std::size_t>(chunk_size), "run") + ".\n";
    s += "# Submit with: sbatch " + out_dir + "/slurm/sweep.sbatch\n";
    s += "#SBATCH --job-name=" + job_name + "\n";
    // The array has one index per chunk, so SLURM_ARRAY_TASK_ID is the chunk each task runs.
    s += "#SBATCH --array=" + array_spec(chunks) + "\n";
    s += "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n";
    for (const std::string& option : sbatch_options) {
        s += "#SBATCH " + option + "\n";
    }
    // sbatch replaces %a with the array index, giving one log per chunk.
    s += "#SBATCH --output=\"" + out_dir + "/slurm/chunk-%a.log\"\n";
    // exec replaces the shell with linesim, so the task's exit status is linesim's own. Every
    // value but the task id is single-quoted.
    s += "exec " + sh_quote(linesim_exe) + " sweep --out " + sh_quote(out_dir) + " --chunk-size " +
         std::to_string(chunk_size) + " --run-chunk \"$SLURM_ARRAY_TASK_ID\"";
    for (const std::string& arg : task_args) {
        s += ' ';
        s += sh_quote(arg);
    }
    return s + "\n";
}

// Runs argv through PATH with both output streams on pipes and drains them together with poll, so
// a child filling one pipe is not left waiting while the other is read. Returns the exit status,
// 128 plus the signal for a child ended by one, or 127 when the pipes or the spawn fail.
int capture_command(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except as duplicated onto 1 and 2, so end of
    // file arrives once the child closes those.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return 127;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return 127;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // The copy supplies the non-const char pointers that posix_spawnp takes.
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (std::string& a : args) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends; otherwise reading would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    std::string* sinks[2] = {out, err};
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    // After a failed spawn the loop is skipped, and the read ends are closed below.
    while (rc == 0 && open_fds > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is included so a closed pipe is read once more, sees end of file and is
            // retired.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    if (rc != 0) {
        *err = std::string("cannot start ") + argv[0];
        return 127;
    }
    int status = 0;
    // waitpid is retried on EINTR so a signal does not lose the child's status.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string sbatch_submit(const std::string& script_path) {
    std::string out, err;
    const int status = capture_command({"sbatch", "--parsable", script_path}, &out, &err);
    if (status != 0) {
        // Only the last line of stderr is reported, at most 300 printable characters.
        err = trim(err);
        const std::size_t last = err.rfind('\n');
        err = sim::printable(last == std::string::npos ? err : err.substr(last + 1), 300);
        // Status 127 is capture_command's code for a command that could not be started, hence the
        // question about Slurm being installed.
        throw RunError("sbatch refused the job: " +
                       (err.empty() ? "exit status " + std::to_string(status) : err) +
                       (status == 127
                            ? " (is Slurm installed? scripts/slurm-cluster.sh start runs one here)"
                            : "; to use the single-node cluster of this repository: "
                              "scripts/slurm-cluster.sh start, then eval \"$(scripts/"
                              "slurm-cluster.sh env)\"; a cluster that needs a partition, time "
                              "or account takes --sbatch-option --partition=NAME and the like"));
    }
    // --parsable prints "jobid" or "jobid;cluster".
    out = trim(out);
    // Text from the first ; onward is dropped: 1234;main gives 1234.
    return out.substr(0, out.find(';'));
}

// Polls every half second. Returns false after cancelling once *stop is set, and true once squeue
// lists no task or no longer knows the job. Throws after ten failed squeue calls in a row.
bool wait_for_job(const std::string& job_id, const std::function<void(int)>& on_poll,
                  const volatile std::sig_atomic_t* stop) {
    int failures_in_a_row = 0;
    for (;;) {
        if (stop != nullptr && *stop) {
            std::string out, err;
            // scancel's result is ignored; the caller learns of the stop through the false return.
            capture_command({"scancel", job_id}, &out, &err);
            return false;
        }
        std::string out, err;
        // -h drops the header, -r lists each array task on its own line and -o %i prints only its
        // id, so the count of lines is the count of tasks still queued or running.
        const int status =
            capture_command({"squeue", "-h", "-r", "-j", job_id, "-o", "%i"}, &out, &err);
        if (status != 0) {
            // squeue forgets a job some time after it ends and then says "Invalid job id".
            if (err.find("Invalid job id") != std::string::npos) {
                return true;
            }
            if (++failures_in_a_row >= 10) {
                throw RunError("squeue cannot say how job " + job_id + " is doing: " + trim(err));
            }
        } else {
            // One successful poll resets the count, so only ten failures in a row throw.
            failures_in_a_row = 0;
            int tasks = 0;
            for (const char c : out) {
                tasks += c == '\n';
            }
            if (on_poll) {
                on_poll(tasks);
            }
            if (tasks == 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace linesim
