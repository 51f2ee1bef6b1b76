// linesim sweep SWEEP.yaml: every case of a sweep file in its own run folder, on this machine's
// cores or as a Slurm job array, then results.csv and report.html.
//
// The sweep's folder (--out) holds sweep.yaml (the file as first run, so a rerun, an array task
// or --collect expands exactly the same cases), tracks/ (generated tracks), runs/<case>/ (run
// folders kept), shards/*.csv (rows as runs finish), slurm/ (batch script and task logs),
// results.csv and report.html.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linesim/commands.hpp"
#include "linesim/common/cli_checks.hpp"
#include "linesim/common/folder_lock.hpp"
#include "linesim/common/progress_lines.hpp"
#include "linesim/common/stop_signals.hpp"
#include "linesim/common/words.hpp"
#include "linesim/run/run_folder.hpp"
#include "linesim/run/world_source.hpp"
#include "linesim/sweep/case_folders.hpp"
#include "linesim/sweep/sweep_check.hpp"
#include "linesim/sweep/sweep_file.hpp"
#include "linesim/sweep/sweep_local.hpp"
#include "linesim/sweep/sweep_report.hpp"
#include "linesim/sweep/sweep_results.hpp"
#include "linesim/sweep/sweep_slurm.hpp"

namespace linesim {
namespace {

namespace fs = std::filesystem;

// Exit statuses beyond the launcher's (2 bad usage or sweep file, 3 runs that failed):
constexpr int kIncomplete = 1;  // some runs have no result (interrupted, or tasks that failed)

struct SweepOptions {
    std::string sweep_file;
    std::string out;
    int jobs = 0;
    std::string keep;
    std::string scratch;
    bool slurm = false;
    bool submit = false;
    int chunk_size = 0;
    std::string collect;
    std::optional<int> run_chunk;
    std::optional<double> timeout_s;
    std::vector<std::string> sbatch_options;
    bool quiet = false;
};

std::string default_controller() {
    return executable_dir() + "/line_follower";
}

// The sweep as frozen in its folder by the first run.
Sweep load_frozen(const std::string& out) {
    const std::string copy = out + "/sweep.yaml";
    const std::string origin_file = out + "/sweep-origin.txt";
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec) || !fs::is_regular_file(origin_file, ec)) {
        throw SweepFileError(out + ": not a sweep folder (no sweep.yaml in it)");
    }
    std::string origin = read_text_file(origin_file);
    while (!origin.empty() && origin.back() == '\n') {
        origin.pop_back();
    }
    return expand_sweep(read_text_file(copy), origin, fs::path(origin).parent_path().string(),
                        out + "/tracks", default_controller());
}

// The world files a sweep runs, each with its fingerprint, one per line: written when the sweep
// is frozen, compared on every later invocation, so that an edit between an interrupted sweep
// and its rerun cannot mix runs of two versions of a world in one results.csv.
std::string world_fingerprints(const Sweep& s) {
    std::set<std::string> paths;
    for (const CaseList::World& w : s.cases.worlds) {
        paths.insert(w.path);
    }
    for (const Case& c : s.cases.extra) {
        paths.insert(c.world);
    }
    paths.erase("");  // the built-in world
    std::string text;
    for (const std::string& p : paths) {
        text += file_fingerprint(p) + " " + p + "\n";
    }
    return text;
}

// Throws RunError naming the first world file that differs from when the sweep began.
void check_worlds_unchanged(const Sweep& s, const std::string& out, const std::string& out_arg) {
    const std::string record = out + "/sweep-worlds.txt";
    const std::string now = world_fingerprints(s);
    std::error_code ec;
    if (!fs::exists(record, ec)) {
        // A sweep of the built-in world only has nothing to record, and no file; else a sweep
        // folder from before worlds were recorded.
        if (!now.empty()) {
            write_file_atomic(record, now);
        }
        return;
    }
    const std::string recorded = read_text_file(record);
    if (recorded == now) {
        return;
    }
    std::istringstream was(recorded), is(now);
    std::string a, b;
    while (std::getline(was, a) && std::getline(is, b) && a == b) {
    }
    const std::string line = a != b ? b : a;
    const std::string path = line.substr(line.find(' ') + 1);
    throw RunError(path + " changed since the sweep in " + out_arg +
                   " began; put the old one back to go on, or start again with another --out");
}

int chunk_count(const Sweep& s, int chunk_size) {
    return static_cast<int>((s.cases.size() + static_cast<std::size_t>(chunk_size) - 1) /
                            static_cast<std::size_t>(chunk_size));
}

int default_chunk_size(const Sweep& s) {
    // At most about 1000 array tasks (a common MaxArraySize), and at least 100 runs (a few
    // seconds of work) per task: starting a task costs the scheduler up to a second here, so
    // 1,000 runs in 100 tasks of 10 took 48 s where 10 tasks of 100 took 15 s.
    return std::max<int>(100, static_cast<int>((s.cases.size() + 999) / 1000));
}

// Bytes as a person reads them: 512 B, 3.4 KB, 12 MB (powers of 1000).
std::string bytes_text(std::uintmax_t bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1000 && u < 4) {
        v /= 1000;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 || v >= 10 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return text;
}

std::uintmax_t file_bytes(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

Keep keep_of(const SweepOptions& o, const Sweep& s) {
    if (o.keep == "all") {
        return Keep::all;
    }
    if (o.keep == "failed") {
        return Keep::failed;
    }
    return s.keep_policy();
}

struct Collected {
    int done = 0, failed = 0, missing = 0;
};

Collected collect(const Sweep& s, const std::string& out) {
    // The rows stay in the shards; each pass reads them again in case order.
    const ShardRows rows(out + "/shards", s);
    Collected c;
    c.missing = write_results_csv(out + "/results.csv", s, rows, &c.failed);
    write_file_atomic(out + "/report.html",
                      sweep_report_html(
                          s, [&](const RowVisitor& visit) { rows.each(visit); }, out));
    c.done = rows.count();
    return c;
}

int report_collected(const Sweep& s, const std::string& out, const Collected& c, bool quiet) {
    if (!quiet) {
        std::printf("sweep %s: %d of %s done, %d passed, %d failed\n", s.name.c_str(), c.done,
                    counted(s.cases.size(), "run").c_str(), c.done - c.failed, c.failed);
        std::printf("sweep: results in %s/results.csv, report in %s/report.html\n", out.c_str(),
                    out.c_str());
        std::fflush(stdout);
    }
    if (c.missing > 0) {
        std::fprintf(stderr,
                     "linesim: %s no result yet; run the same command again to run %s "
                     "(finished runs are not run again)\n",
                     (counted(static_cast<std::size_t>(c.missing), "run") +
                      (c.missing == 1 ? " has" : " have"))
                         .c_str(),
                     c.missing == 1 ? "it" : "them");
        return kIncomplete;
    }
    return c.failed > 0 ? 3 : 0;
}

// One array task: the cases of chunk `k` not yet done, one after another.
int run_chunk(const SweepOptions& o) {
    const std::string out = fs::absolute(o.out).lexically_normal().string();
    Sweep s = load_frozen(out);
    if (o.timeout_s) {
        s.timeout_s = o.timeout_s;
    }
    if (o.chunk_size < 1) {
        throw RunError("--run-chunk needs --chunk-size");
    }
    const int k = *o.run_chunk;
    if (k < 0 || k >= chunk_count(s, o.chunk_size)) {
        throw RunError("--run-chunk " + std::to_string(k) + ": the sweep has chunks 0 to " +
                       std::to_string(chunk_count(s, o.chunk_size) - 1));
    }
    check_worlds_unchanged(s, out, o.out);
    fs::create_directories(out + "/shards");
    const FolderLock lock(out, false);
    const ShardRows rows(out + "/shards", s);
    std::vector<int> todo;
    const int first = k * o.chunk_size;
    const int last = std::min<int>(first + o.chunk_size, static_cast<int>(s.cases.size()));
    for (int i = first; i < last; ++i) {
        if (!rows.has(i)) {
            todo.push_back(i);
        }
    }
    const StopOnSignals signals;
    const PoolFolders folders{out, o.scratch.empty() ? default_scratch_root() : o.scratch,
                              keep_of(o, s)};
    const PoolReport r = run_pool(s, todo, folders, std::max(1, o.jobs),
                                  out + "/shards/chunk-" + std::to_string(k) + ".csv", false, 0, 0,
                                  StopOnSignals::flag());
    std::printf("chunk %d: %s, %d failed%s, %s written to the sweep's folder\n", k,
                counted(static_cast<std::size_t>(r.ran), "run").c_str(), r.failed,
                r.interrupted ? ", interrupted" : "", bytes_text(r.bytes_out).c_str());
    if (!r.write_error.empty()) {
        std::fprintf(stderr, "linesim: %s; chunk %d stopped, run it again\n", r.write_error.c_str(),
                     k);
        return kIncomplete;
    }
    return r.interrupted ? kIncomplete : 0;
}

int collect_only(const SweepOptions& o) {
    const std::string out = fs::absolute(o.collect).lexically_normal().string();
    const Sweep s = load_frozen(out);
    return report_collected(s, o.collect, collect(s, out), o.quiet);
}

int sweep(const SweepOptions& o) {
    if (o.sweep_file.empty()) {
        throw RunError("name a sweep file (or --collect DIR)");
    }
    std::error_code ec;
    if (!fs::is_regular_file(o.sweep_file, ec)) {
        throw SweepFileError(o.sweep_file + ": no such sweep file");
    }
    std::string out_arg = o.out;
    if (out_arg.empty()) {
        // A name of dots only ("...yaml") would name run/sweeps itself or its parent.
        std::string stem = name_part(fs::path(o.sweep_file).stem().string());
        if (stem.find_first_not_of('.') == std::string::npos) {
            stem = "sweep" + stem;
        }
        out_arg = "run/sweeps/" + stem;
    }
    const std::string out = fs::absolute(out_arg).lexically_normal().string();
    // A folder that holds something other than a sweep is not written into: its files would be
    // overwritten and removed.
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        throw RunError(out_arg + ": exists and is not a folder; choose another --out");
    }
    if (fs::is_directory(out, ec) && !fs::is_empty(out, ec) &&
        !fs::is_regular_file(out + "/sweep.yaml", ec)) {
        throw RunError(out_arg +
                       ": folder is not empty and holds no sweep; choose a new one "
                       "with --out");
    }
    // What the array tasks are told beyond their chunk: the options given here that their runs
    // need, the scratch folder made absolute (a task starts in a folder of Slurm's choosing).
    std::vector<std::string> task_args;
    if (o.slurm) {
        check_slurm_folder(out);
        if (!o.scratch.empty()) {
            task_args = {"--scratch", fs::absolute(o.scratch).lexically_normal().string()};
            check_slurm_folder(task_args.back(), "--scratch");
        }
        if (!o.keep.empty()) {
            task_args.insert(task_args.end(), {"--keep", o.keep});
        }
        if (o.timeout_s) {
            char buf[32];
            const auto r = std::to_chars(buf, buf + sizeof buf, *o.timeout_s);
            task_args.insert(task_args.end(), {"--timeout", std::string(buf, r.ptr)});
        }
    }
    const bool made_folder = !fs::exists(out, ec);
    fs::create_directories(out + "/shards", ec);
    if (ec) {
        throw RunError(out_arg + ": cannot make the sweep's folder (" + ec.message() + ")");
    }

    // Freeze the sweep file, or check that it is the one this folder ran.
    const std::string text = read_text_file(o.sweep_file);
    const std::string origin = fs::absolute(o.sweep_file).lexically_normal().string();
    const std::string frozen = out + "/sweep.yaml";
    if (fs::exists(frozen, ec)) {
        if (read_text_file(frozen) != text ||
            read_text_file(out + "/sweep-origin.txt") != origin + "\n") {
            throw RunError(out_arg +
                           " holds the runs of another sweep file (or of an older "
                           "version of this one); choose another --out or remove it");
        }
    }
    // The whole sweep checked before its first run; a sweep refused leaves no folder it made.
    Sweep s;
    try {
        s = expand_sweep(text, origin, fs::path(origin).parent_path().string(), out + "/tracks",
                         default_controller());
        check_sweep(s);
    } catch (const SweepFileError&) {
        if (made_folder) {
            fs::remove_all(out, ec);
        }
        throw;
    }
    if (o.timeout_s) {
        s.timeout_s = o.timeout_s;
    }
    if (!fs::exists(frozen, ec)) {
        // sweep.yaml, renamed into place last, is what makes the folder a sweep's; until it is
        // there every invocation writes the other two again, so they need no rename of their
        // own (on a file system mounted sync each rename is one more journal commit).
        const std::string fingerprints = world_fingerprints(s);
        if (!fingerprints.empty()) {  // none for the built-in world: no file (one less commit)
            write_file(out + "/sweep-worlds.txt", fingerprints);
        }
        write_file(out + "/sweep-origin.txt", origin + "\n");
        write_file_atomic(frozen, text);
    } else {
        check_worlds_unchanged(s, out, out_arg);
    }

    // One sweep at a time in a folder: a local pool owns it; the array tasks of a Slurm job
    // share it (each holds a shared lock while it runs).
    std::optional<FolderLock> lock;
    if (!o.slurm) {
        lock.emplace(out, true);
    }
    const ShardRows rows(out + "/shards", s);
    std::vector<int> todo;
    int failed_before = 0;
    for (int i = 0; i < static_cast<int>(s.cases.size()); ++i) {
        if (!rows.has(i)) {
            todo.push_back(i);
        }
    }
    rows.each([&](int, const std::string& line) { failed_before += !row_passed(s, line); });
    const int done_before = rows.count();
    if (!o.quiet && done_before > 0 && !todo.empty()) {
        std::fprintf(stderr, "sweep: %d of %s already done in %s; running the other %zu\n",
                     done_before, counted(s.cases.size(), "run").c_str(), out_arg.c_str(),
                     todo.size());
    }

    if (!o.slurm) {
        const int jobs = o.jobs > 0
                             ? o.jobs
                             : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
        const StopOnSignals signals;
        const PoolFolders folders{out, o.scratch.empty() ? default_scratch_root() : o.scratch,
                                  keep_of(o, s)};
        const PoolReport r = run_pool(s, todo, folders, jobs, out + "/shards/local.csv",
                                      !o.quiet && isatty(STDERR_FILENO) == 1, done_before,
                                      failed_before, StopOnSignals::flag());
        if (!r.write_error.empty()) {
            std::fprintf(stderr,
                         "linesim: %s; the sweep stopped, and runs without a result run when the "
                         "same command is given again (make room first)\n",
                         r.write_error.c_str());
            return kIncomplete;
        }
        const int status = report_collected(s, out_arg, collect(s, out), o.quiet);
        if (!o.quiet) {
            const std::uintmax_t bytes =
                r.bytes_out + file_bytes(out + "/results.csv") + file_bytes(out + "/report.html");
            std::printf("sweep: %s written to %s (kept run folders, rows, results, report)\n",
                        bytes_text(bytes).c_str(), out_arg.c_str());
            std::fflush(stdout);
        }
        if (r.interrupted) {
            std::fprintf(stderr, "linesim: sweep stopped; run the same command to go on\n");
            return kIncomplete;
        }
        return status;
    }

    // Slurm: one array task per chunk that still has runs to do.
    const int chunk_size = o.chunk_size > 0 ? o.chunk_size : default_chunk_size(s);
    std::vector<int> chunks;
    for (const int i : todo) {
        const int k = i / chunk_size;
        if (chunks.empty() || chunks.back() != k) {
            chunks.push_back(k);
        }
    }
    if (chunks.empty()) {
        return report_collected(s, out_arg, collect(s, out), o.quiet);
    }
    fs::create_directories(out + "/slurm");
    const std::string script_path = out + "/slurm/sweep.sbatch";
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string linesim_exe =
        n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "linesim";
    write_file_atomic(script_path, slurm_batch_script(linesim_exe, out, "linesim-" + s.name, chunks,
                                                      chunk_size, o.sbatch_options, task_args));
    if (!o.submit) {
        std::printf("sweep %s: %s to do in %s of up to %s\n", s.name.c_str(),
                    counted(todo.size(), "run").c_str(),
                    counted(chunks.size(), "array task").c_str(),
                    counted(static_cast<std::size_t>(chunk_size), "run").c_str());
        std::printf("sweep: submit with: sbatch %s\n", script_path.c_str());
        std::printf("sweep: then gather the results with: linesim sweep --collect %s\n",
                    out_arg.c_str());
        return 0;
    }
    const std::string job = sbatch_submit(script_path);
    if (!o.quiet) {
        std::fprintf(stderr, "sweep: submitted job %s (%s); waiting for it\n", job.c_str(),
                     counted(chunks.size(), "array task").c_str());
    }
    TerminalLine waiting(!o.quiet && isatty(STDERR_FILENO) == 1);
    const StopOnSignals signals;
    const bool finished = wait_for_job(
        job,
        [&](int tasks) {
            waiting.draw("sweep: job " + job + ": " +
                         counted(static_cast<std::size_t>(tasks), "array task") +
                         " queued or running");
        },
        StopOnSignals::flag());
    waiting.clear();
    const int status = report_collected(s, out_arg, collect(s, out), o.quiet);
    if (!finished) {
        std::fprintf(stderr, "linesim: job %s cancelled; run the same command to go on\n",
                     job.c_str());
        return kIncomplete;
    }
    return status;
}

}  // namespace

void add_sweep_command(CLI::App& app, int& status) {
    auto o = std::make_shared<SweepOptions>();
    CLI::App* cmd = app.add_subcommand(
        "sweep",
        "Run every case of a sweep file (worlds x controllers x seeds x settings) in its own "
        "run folder, on this machine or on Slurm, and write results.csv and report.html");
    cmd->add_option("SWEEP", o->sweep_file, "Sweep file (YAML; see docs/sweeps.md)");
    cmd->add_option("--out", o->out,
                    "The sweep's folder (default: run/sweeps/<sweep file name>); a rerun with "
                    "the same folder runs only what is not done");
    cmd->add_option("-j,--jobs", o->jobs, "Runs at once (default: the number of cores)")
        ->check(whole_in(1, 4096));
    cmd->add_option("--keep", o->keep,
                    "Run folders to keep: all, or failed (default: all up to 1000 runs, failed "
                    "above)")
        ->check(CLI::IsMember({"all", "failed"}));
    cmd->add_option(
        "--scratch", o->scratch,
        "Folder the runs write in before what is kept moves to --out (default: "
        "$TMPDIR, else /tmp, of the machine each run is on; passed on to Slurm's tasks)");
    cmd->add_flag("--slurm", o->slurm,
                  "Write a Slurm job-array batch script (slurm/sweep.sbatch in the sweep's "
                  "folder) instead of running here");
    cmd->add_option("--sbatch-option", o->sbatch_options,
                    "With --slurm: a line for the batch script, #SBATCH OPTION (e.g. "
                    "--partition=debug, --time=1:00:00, --account=NAME); repeatable");
    cmd->add_flag("--submit", o->submit, "With --slurm: submit it with sbatch and wait for it");
    cmd->add_option("--chunk-size", o->chunk_size,
                    "With --slurm: runs per array task (default: at least 100, at most about "
                    "1000 tasks)")
        ->check(whole_in(1, 10000000));
    cmd->add_option("--collect", o->collect,
                    "Only gather results.csv and report.html from the sweep folder DIR")
        ->excludes("SWEEP");
    cmd->add_option("--run-chunk", o->run_chunk,
                    "Run one chunk of the sweep in --out (what each array task does)")
        ->group("")
        ->excludes("SWEEP");
    cmd->add_option("--timeout", o->timeout_s,
                    "Wall-clock seconds a run may take before it is ended and fails (default: "
                    "the sweep file's timeout, else 60 + 2 x the world's duration)")
        ->check(number_in(0.001, 1e9));
    cmd->add_flag("-q,--quiet", o->quiet, "Print nothing but errors");
    cmd->callback([o, &status]() {
        try {
            if (o->submit && !o->slurm) {
                throw RunError("--submit goes with --slurm");
            }
            if (o->run_chunk) {
                if (o->out.empty()) {
                    throw RunError("--run-chunk needs --out");
                }
                status = run_chunk(*o);
            } else if (!o->collect.empty()) {
                status = collect_only(*o);
            } else {
                status = sweep(*o);
            }
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "linesim: %s\n", e.what());
            status = 2;
        }
    });
}

}  // namespace linesim
