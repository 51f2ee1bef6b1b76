/*
 * Runs one controller process in a run folder and collects what it leaves there.
 * make_new_run_folder or prepare_run_folder must first give an existing folder, because
 * run_in_folder resolves it with realpath and fails otherwise. split_command, anchor_arguments and
 * find_executable turn a command line into absolute paths. run_in_folder then writes world.yaml,
 * builds the child's environment and arguments before fork, and redirects its output to files. It
 * then loops over a pidfd and the progress socket, sending SIGTERM and then SIGKILL when asked or
 * timed out, and finally reads the exit status and summary.json.
 */
#include "linesim/run/run_folder.hpp"
#include "linesim/run/run_plan.hpp"
#include "sim/launch_protocol.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

// The launcher's own environment, copied into the child's with the run's variables replaced.
extern char** environ;

namespace linesim {
namespace {

std::string why(int err) {
    return std::strerror(err);
}

// mkdir -p; fails only when a part exists and is no folder, or cannot be made.
void make_dirs(const std::string& path) {
    std::string part;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t slash = path.find('/', i);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        part = path.substr(0, end);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            throw FolderWriteError(part + ": cannot make the folder (" + why(errno) + ")");
        }
        i = end + 1;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw FolderWriteError(path + ": is not a folder");
    }
}

// A folder that cannot be opened counts as not empty, so prepare_run_folder refuses it rather than
// writing into it.
bool is_empty_dir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) {
        return false;
    }
    bool empty = true;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(d);
    return empty;
}

int open_output(const std::string& path) {
    // O_TRUNC overwrites an earlier file of that name. O_CLOEXEC keeps the descriptor out of the
    // controller except where dup2 copies it to 1 or 2, since dup2 clears the flag on the copy.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw FolderWriteError(path + ": cannot create (" + why(errno) + ")");
    }
    return fd;
}

// Reads what the world wrote on the progress socket; each complete line is a robot time.
// Returns false at end of file.
bool read_progress(int fd, std::string& pending, const std::function<void(double)>& report) {
    // Only the newest complete line of each read is reported; older ones in the same read are
    // dropped. Example: pending "1.5\n2.0\n2.5" has its last newline at 7 and the one before at 3,
    // so "2.0" is reported and "2.5" waits for its newline. A line that does not start with a
    // number is skipped.
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
        // Interrupted or empty reads keep the socket open; other errors close it like end of file.
        return errno == EINTR || errno == EAGAIN;
    }
    if (n == 0) {
        return false;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    const std::size_t last = pending.rfind('\n');
    if (last == std::string::npos) {
        return true;
    }
    std::size_t from = 0;
    if (last > 0) {
        const std::size_t previous = pending.rfind('\n', last - 1);
        from = previous == std::string::npos ? 0 : previous + 1;
    }
    const std::string line = pending.substr(from, last - from);
    pending.erase(0, last + 1);
    char* end = nullptr;
    const double t = std::strtod(line.c_str(), &end);
    if (end != line.c_str() && report) {
        report(t);
    }
    return true;
}

}  // namespace

// No quoting: an argument containing spaces cannot be given.
std::vector<std::string> split_command(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    if (words.empty()) {
        throw RunError("--controller: expected a program, got an empty command");
    }
    return words;
}

std::vector<std::string> anchor_arguments(std::vector<std::string> words,
                                          const std::string& base_dir) {
    // Starts at 1 so the program word is left to find_executable. Words are never empty here, so
    // front() is valid. Example: base_dir "cfg" and an existing "cfg/ctl.py" turn "ctl.py" into
    // its absolute real path.
    for (std::size_t i = 1; i < words.size(); ++i) {
        struct stat st {};
        char resolved[PATH_MAX];
        const std::string path = base_dir.empty() ? words[i] : base_dir + "/" + words[i];
        if (words[i].front() != '/' && stat(path.c_str(), &st) == 0 &&
            realpath(path.c_str(), resolved) != nullptr) {
            words[i] = resolved;
        }
    }
    return words;
}

std::string find_executable(const std::string& word) {
    // Absolute, since the controller starts in the run folder, not here.
    const auto absolute = [](const std::string& p) {
        char resolved[PATH_MAX];
        return realpath(p.c_str(), resolved) != nullptr ? std::string(resolved) : p;
    };
    const auto usable = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    // A word with a slash is taken relative to the launcher's own folder, not the run folder, and
    // PATH is not searched.
    if (word.find('/') != std::string::npos) {
        if (!usable(word)) {
            struct stat st {};
            const bool exists = stat(word.c_str(), &st) == 0;
            throw RunError(word + ": " + (exists ? "not an executable file" : "no such file") +
                           "; --controller takes a program linked against the built-in world");
        }
        return absolute(word);
    }
    const char* path_env = std::getenv("PATH");
    const std::string path = path_env != nullptr ? path_env : "/usr/bin:/bin";
    std::size_t i = 0;
    // Same slicing as make_dirs: "a::b" gives "a", "" and "b", and a trailing colon also gives an
    // empty entry.
    while (i <= path.size()) {
        const std::size_t colon = path.find(':', i);
        const std::size_t end = colon == std::string::npos ? path.size() : colon;
        std::string dir = path.substr(i, end - i);
        if (dir.empty()) {
            dir.assign(1, '.');  // an empty PATH entry is the current folder
        }
        const std::string candidate = dir + "/" + word;
        if (usable(candidate)) {
            return absolute(candidate);
        }
        i = end + 1;
    }
    throw RunError(word + ": no such program in PATH (give a path such as ./" + word + ")");
}

std::string make_new_run_folder(const std::string& parent) {
    make_dirs(parent);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::random_device seed;
    std::mt19937 rng(seed());
    // 52 values: 0 to 25 become 'a' to 'z', and 26 to 51 become 'A' to 'Z'.
    std::uniform_int_distribution<int> letter(0, 51);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = parent + "/" + stamp + "-";
        for (int i = 0; i < 4; ++i) {
            const int l = letter(rng);
            name += static_cast<char>(l < 26 ? 'a' + l : 'A' + (l - 26));
        }
        // mkdir fails with EEXIST for a taken name, so two launchers starting in the same second
        // cannot share a folder; each clash draws new letters, up to 100 times.
        if (mkdir(name.c_str(), 0777) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            throw RunError(name + ": cannot make the folder (" + why(errno) + ")");
        }
    }
    throw RunError(parent + ": cannot find a free run folder name");
}

void prepare_run_folder(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw RunError(folder + ": exists and is not a folder; choose another --out");
        }
        // An existing empty folder is used as it is, so a folder made beforehand by the caller is
        // accepted.
        if (!is_empty_dir(folder)) {
            throw RunError(folder + ": folder is not empty; choose a new one with --out");
        }
        return;
    }
    make_dirs(folder);
}

RunOutcome run_in_folder(const RunPlan& request, const RunWatch& watch) {
    if (request.command.empty()) {
        throw RunError("no controller command");
    }
    char resolved[PATH_MAX];
    // Absolute, because the child changes into the folder and ROBOT_WORLD must still name the file
    // from there.
    if (realpath(request.folder.c_str(), resolved) == nullptr) {
        throw FolderWriteError(request.folder + ": " + why(errno));
    }
    const std::string folder = resolved;
    const std::string world_path = folder + "/" + sim::kWorldYamlFile;
    try {
        write_file(world_path, request.world_yaml);
    } catch (const FileError& e) {
        throw FolderWriteError(e.what());
    }
    // find_executable is run again, so a program removed since planning is reported here before
    // anything is started.
    const std::string program = find_executable(request.command[0]);

    int progress[2] = {-1, -1};  // [0] ours, [1] the world's
    // The socket is made only when someone listens. Both ends are close-on-exec, and the child
    // clears the flag on [1] alone.
    if (watch.on_robot_time && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, progress) != 0) {
        progress[0] = progress[1] = -1;  // no progress then; the run itself does not need it
    }

    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<std::string> env;
    // Inherited values of the run's own variables are dropped, so an outer run's world or progress
    // descriptor never reaches this controller.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != sim::kWorldEnv && name != sim::kProgressFdEnv && name != sim::kControllerEnv &&
            name != sim::kSettingsEnv) {
            env.push_back(entry);
        }
    }
    env.push_back(std::string(sim::kWorldEnv) + "=" + world_path);
    // What the replay page's header shows (sim/recorders/run_context.hpp).
    env.push_back(std::string(sim::kControllerEnv) + "=" + request.controller_text);
    // Each setting ends with a newline, so no settings gives an empty value.
    std::string settings;
    for (const std::string& s : request.settings_text) {
        settings += s + "\n";
    }
    env.push_back(std::string(sim::kSettingsEnv) + "=" + settings);
    if (progress[1] >= 0) {
        env.push_back(std::string(sim::kProgressFdEnv) + "=" + std::to_string(progress[1]));
    }
    // These pointers point into env and args, which stay alive until execve, so they are taken
    // only after the last push_back.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = request.command;
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // Opened before fork so that a failure throws in the launcher, not in a child that could only
    // exit with 127.
    const int out_fd = open_output(folder + "/" + sim::kConsoleFile);
    const int err_fd = open_output(folder + "/" + sim::kStderrFile);
    // Taken before fork, so the child can tell whether its parent died before PR_SET_PDEATHSIG
    // took effect.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The world ends the run when the launcher is gone; a launcher that died before this
        // line is caught by the parent check.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
            _exit(127);
        }
        // Changing into the folder makes the world's relative output files land in the run folder.
        if (chdir(folder.c_str()) != 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
            _exit(127);
        }
        if (progress[1] >= 0) {
            fcntl(progress[1], F_SETFD, 0);  // kept across exec, unlike every other descriptor
        }
        execve(program.c_str(), argv.data(), envp.data());
        // After dup2 this message goes to the stderr file. Only write and _exit run here, since
        // nothing else is safe after fork.
        const char msg[] = "linesim: cannot start the controller\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    // Saved at once, since the close calls below may overwrite errno.
    const int fork_errno = errno;
    close(out_fd);
    close(err_fd);
    if (progress[1] >= 0) {
        close(progress[1]);
    }
    if (pid < 0) {
        if (progress[0] >= 0) {
            close(progress[0]);
        }
        throw RunError("cannot start " + program + " (" + why(fork_errno) + ")");
    }

    // Wait for the child's end (a pidfd becomes readable) while reading progress and watching
    // for a stop request; without pidfds, look every 20 ms.
    // Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::string pending;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    Clock::time_point stop_sent_at;
    bool stop_sent = false;
    bool kill_sent = false;
    bool timed_out = false;
    int status = 0;
    const auto seconds_since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    for (;;) {
        // Read each round, so a second signal during the grace period is seen within one poll
        // timeout.
        const int stops = watch.stop_requested != nullptr ? *watch.stop_requested : 0;
        if (!stop_sent && watch.timeout_s > 0 && seconds_since(started) > watch.timeout_s) {
            timed_out = true;
        }
        if (!stop_sent && (stops > 0 || timed_out)) {
            kill(pid, SIGTERM);
            stop_sent = true;
            stop_sent_at = Clock::now();
        }
        // Example: timeout_s 10 and kill_grace_s 3 send SIGTERM after about 10 s and SIGKILL about
        // 3 s later if the controller still runs.
        if (stop_sent && !kill_sent &&
            (stops >= 2 || seconds_since(stop_sent_at) > watch.kill_grace_s)) {
            kill(pid, SIGKILL);
            kill_sent = true;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (pidfd >= 0) {
            fds[n++] = {pidfd, POLLIN, 0};
        }
        // The progress entry sits at 0 without a pidfd and at 1 with one.
        const int progress_slot = static_cast<int>(n);
        if (progress[0] >= 0) {
            fds[n++] = {progress[0], POLLIN, 0};
        }
        const bool deadline = watch.timeout_s > 0 || (stop_sent && !kill_sent);
        // Short waits are used only when a deadline or a missing pidfd needs checking. The pidfd
        // wakes poll as soon as the child ends, so 500 ms never delays the end.
        const int ready = poll(fds, n, pidfd < 0 ? 20 : deadline ? 100 : 500);
        if (ready > 0 && progress[0] >= 0 &&
            (fds[progress_slot].revents & (POLLIN | POLLHUP)) != 0) {
            if (!read_progress(progress[0], pending, watch.on_robot_time)) {
                close(progress[0]);
                progress[0] = -1;
            }
        }
        // WNOHANG reaps the child if it has ended and returns 0 while it runs.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            // Any other failure ends the wait with status still 0, which reads as a normal exit.
            break;
        }
    }
    if (pidfd >= 0) {
        close(pidfd);
    }
    if (progress[0] >= 0) {
        close(progress[0]);
    }

    RunOutcome outcome;
    outcome.timed_out = timed_out;
    outcome.killed = kill_sent;
    // Example: a controller ended by SIGKILL (9) gets exit status 137, as a shell reports it.
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.exit_status = 128 + outcome.signal;
    } else {
        outcome.exit_status = WEXITSTATUS(status);
    }
    const std::string summary_file = request.output("summary");
    const std::string summary_path = folder + "/" + summary_file;
    // A summary that is off or was never written leaves both summary and summary_error empty.
    if (!summary_file.empty() && access(summary_path.c_str(), F_OK) == 0) {
        try {
            outcome.summary = read_summary_json(summary_path);
        } catch (const SummaryError& e) {
            outcome.summary_error = e.what();
        }
    }
    return outcome;
}

}  // namespace linesim
