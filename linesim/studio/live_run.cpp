/*
 * Runs a linesim child process and relays its live feed to the studio page. The constructor forks
 * the child with one end of a socket pair named in its environment, then starts a reader thread
 * that splits the feed into lines. Step lines become JSON arrays with a distance to the track
 * added; each is stored and held by hold_step before a one-byte reply lets the child go on.
 * Picture lines replace the latest frame or display. Control calls and next_event share mutex_ and
 * changed_ with that thread, and state_version_ tells readers that pause, pace, stop or the end
 * changed.
 */
#include "linesim/studio/live_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/launch_protocol.hpp"
#include "sim/world_file.hpp"

extern char** environ;

namespace linesim::studio {
namespace {

// A late step is let go at once; once it is this far behind, the pace starts again from now
// instead of catching up in a burst.
constexpr double kMaxLag_s = 0.25;

// "s 12 192 0.1 0.2 0.3 4 5" -> [12,192,0.1,0.2,0.3,4,5] (words that are no finite number as
// null).
std::string step_json(const std::string& line) {
    std::string out = "[";
    // Index 2 skips the tag letter and its space; the line is then cut at each space into words.
    std::size_t i = 2;
    bool first = true;
    while (i < line.size()) {
        std::size_t j = line.find(' ', i);
        if (j == std::string::npos) {
            j = line.size();
        }
        const std::string word = line.substr(i, j - i);
        out += first ? "" : ",";
        first = false;
        // A word with an 'n' or 'i' in it, as in nan or inf, becomes null, as does an empty word
        // from two spaces in a row; any other word is copied as it stands.
        const bool finite = !word.empty() && word.find_first_of("ni") == std::string::npos;
        out += finite ? word : "null";
        i = j + 1;
    }
    return out + "]";
}

// "f 52 39 <base64>" -> {"w":52,"h":39,"b64":"..."}
std::string picture_json(const std::string& line) {
    int w = 0, h = 0, used = 0;
    // %n stores how many characters were consumed, trailing spaces included: for "f 52 39 abc",
    // used is 6, so the base64 text starts at 2 + 6. With fewer than two numbers the result is "",
    // which next_event never sends.
    if (std::sscanf(line.c_str() + 2, "%d %d %n", &w, &h, &used) < 2) {
        return "";
    }
    return "{\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + ",\"b64\":\"" +
           line.substr(2 + static_cast<std::size_t>(used)) + "\"}";
}

}  // namespace

LiveRun::LiveRun(LiveRunRequest request) : request_(std::move(request)), pace_(request_.pace) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error(std::string("cannot make the live socket (") +
                                 std::strerror(errno) + ")");
    }
    // Everything the child needs is made before fork: the process has threads.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An inherited value of the live-fd variable is dropped, so the child sees exactly one,
        // naming fds[1].
        if (entry.rfind(std::string(sim::kLiveFdEnv) + "=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back(std::string(sim::kLiveFdEnv) + "=" + std::to_string(fds[1]));
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = request_.args;
    args.insert(args.begin(), request_.program);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out_fd = -1;
    if (!request_.output_file.empty()) {
        // If this open fails, out_fd stays -1 and the child keeps this process's stdout and
        // stderr.
        out_fd = open(request_.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group: the studio's Ctrl-C reaches it through stop()
        // Exit code 127, from here or after a failed execve, reaches exit_status() through waitpid
        // in read_steps.
        if (out_fd >= 0 && (dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0)) {
            _exit(127);
        }
        fcntl(fds[1], F_SETFD, 0);  // kept across exec, down to the controller
        execve(request_.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // errno is saved before the close calls below can overwrite it.
    const int fork_errno = errno;
    // The parent drops its copy of the child's end, so read() in read_steps can see end of file
    // once the child side is gone.
    close(fds[1]);
    if (out_fd >= 0) {
        close(out_fd);
    }
    if (pid < 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start the run (") + std::strerror(fork_errno) +
                                 ")");
    }
    setpgid(pid, pid);  // also here, so that stop() finds the group whichever runs first
    pid_ = pid;
    sock_ = fds[0];
    anchor_wall_ = std::chrono::steady_clock::now();
    // Started last: read_steps uses pid_ and sock_, which must already be set.
    reader_ = std::thread([this] { read_steps(); });
}

LiveRun::~LiveRun() {
    // The reader thread ends only after the child is reaped, so joining it here keeps it from
    // outliving this object.
    stop();
    wait();
}

void LiveRun::mark_state_changed() {
    // Callers hold mutex_. state_version_ starts at 1, so a fresh cursor with state_seen 0 gets
    // the state in its first event.
    ++state_version_;
    changed_.notify_all();
}

void LiveRun::set_paused(bool paused) {
    const std::lock_guard lock(mutex_);
    if (paused_ && !paused) {
        // On resume the anchor moves to the held step's time, so the paused wall time does not
        // count as lag.
        anchor_wall_ = std::chrono::steady_clock::now();
        anchor_time_s_ = last_time_s_;
    }
    paused_ = paused;
    mark_state_changed();
}

void LiveRun::step_once() {
    const std::lock_guard lock(mutex_);
    // Tokens add up; hold_step checks them before paused_, so a step goes through even while
    // paused.
    ++step_tokens_;
    mark_state_changed();
}

void LiveRun::set_pace(double pace) {
    const std::lock_guard lock(mutex_);
    // Negative paces become 0 (full speed). Re-anchoring makes the new pace count from the last
    // step: at pace 2, a step 1 s of robot time later is due 0.5 s of wall time later.
    pace_ = pace < 0 ? 0 : pace;
    anchor_wall_ = std::chrono::steady_clock::now();
    anchor_time_s_ = last_time_s_;
    mark_state_changed();
}

void LiveRun::stop() {
    const std::lock_guard lock(mutex_);
    // Later calls send no second SIGINT.
    if (stopping_ || finished_) {
        return;
    }
    stopping_ = true;
    // As Ctrl-C: the launcher and the controller both get SIGINT; the world ends the run at its
    // next step, which the held step now lets come.
    kill(-pid_, SIGINT);
    mark_state_changed();
}

void LiveRun::wait() {
    if (reader_.joinable()) {
        reader_.join();
    }
}

bool LiveRun::finished() const {
    const std::lock_guard lock(mutex_);
    return finished_;
}

int LiveRun::exit_status() const {
    const std::lock_guard lock(mutex_);
    return exit_status_;
}

void LiveRun::hold_step(double time_s) {
    std::unique_lock lock(mutex_);
    // Kept so that resume and set_pace anchor at the step now held.
    last_time_s_ = time_s;
    for (;;) {
        // After stop every step passes at once, so the child can reach the step where it ends.
        if (stopping_) {
            return;
        }
        // A token lets this step go and makes it the new anchor.
        if (step_tokens_ > 0) {
            --step_tokens_;
            anchor_wall_ = std::chrono::steady_clock::now();
            anchor_time_s_ = time_s;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (paused_) {
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        if (pace_ <= 0) {
            return;
        }
        // Example: anchor at robot 2.0 s, pace 0.5, step at 2.1 s gives due = anchor_wall_ + 0.2
        // s.
        const auto due =
            anchor_wall_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>((time_s - anchor_time_s_) / pace_));
        if (now >= due) {
            // Example: a step due 0.3 s ago is over kMaxLag_s, so it becomes the anchor and the
            // next one is timed from now.
            if (std::chrono::duration<double>(now - due).count() > kMaxLag_s) {
                anchor_wall_ = now;
                anchor_time_s_ = time_s;
            }
            return;
        }
        // The 50 ms cap re-checks even without a notify; a wake from changed_ recomputes due with
        // the current pace.
        changed_.wait_until(lock, std::min(due, now + std::chrono::milliseconds(50)));
    }
}

void LiveRun::append_distance(std::string& json, const std::string& line) {
    // Tried once, on the first step; any failure leaves track_ empty and every distance null.
    if (!track_tried_) {
        // The world as run: the run folder's world.yaml, written before the first step. A
        // floor drawn from a picture has no lines to measure to here.
        track_tried_ = true;
        try {
            const sim::WorldDesc world = sim::load_world_file(request_.folder + "/world.yaml");
            if (world.floor_image.empty() && !world.lines.empty()) {
                track_ = std::make_unique<sim::Track>(world.lines);
            }
        } catch (const std::exception&) {
            track_.reset();
        }
    }
    long long step = 0;
    double time_ms = 0, x = 0, z = 0;
    // step_json always ends with ']'; it is removed here and put back after the extra element.
    json.pop_back();  // "]"
    if (track_ && std::sscanf(line.c_str() + 2, "%lld %lf %lf %lf", &step, &time_ms, &x, &z) == 4 &&
        std::isfinite(x) && std::isfinite(z)) {
        // Metres from the track become millimetres: 0.012 gives "12.000000". nearest_ is the same
        // int on every call, so it persists between steps.
        json += ',' + std::to_string(track_->distance_to_line(x, z, &nearest_) * 1000.0) + ']';
    } else {
        json += ",null]";
    }
}

void LiveRun::read_steps() {
    std::string pending;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(sock_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // pending carries bytes across reads, so a line split between two reads is joined before
        // it is parsed.
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t begin = 0;
        for (std::size_t eol; (eol = pending.find('\n', begin)) != std::string::npos;
             begin = eol + 1) {
            const std::string line = pending.substr(begin, eol - begin);
            if (line.size() < 2) {
                continue;
            }
            if (line[0] == 's') {
                double time_ms = 0;
                long long step = 0;
                std::sscanf(line.c_str() + 2, "%lld %lf", &step, &time_ms);
                std::string json = step_json(line);
                // Outside the lock: track_ and nearest_ are touched only by this thread.
                append_distance(json, line);
                {
                    const std::lock_guard lock(mutex_);
                    steps_.push_back(std::move(json));
                    // Waiters hear of the step before it is held, so the page sees it while it
                    // waits.
                    changed_.notify_all();
                }
                // The child's reply byte is sent only after this returns; that is how pace, pause
                // and step reach the run.
                hold_step(time_ms / 1000.0);
                const char go = 1;
                // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE;
                // reading then ends.
                if (send(sock_, &go, 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
            } else if (line[0] == 'f' || line[0] == 'd') {
                // Only the newest picture of each kind is kept. Its version changes without a
                // notify, so it goes out with the next event woken by a step, a state change or
                // the timeout.
                const std::lock_guard lock(mutex_);
                if (line[0] == 'f') {
                    frame_ = picture_json(line);
                    ++frame_version_;
                } else {
                    display_ = picture_json(line);
                    ++display_version_;
                }
            }
        }
        // Keeps only the unfinished tail after the last newline.
        pending.erase(0, begin);
    }
    close(sock_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (!request_.remove_when_done.empty()) {
        unlink(request_.remove_when_done.c_str());
    }
    const std::lock_guard lock(mutex_);
    // A child ended by a signal reports 128 plus its number, as shells do: SIGINT gives 130.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    finished_ = true;
    mark_state_changed();
}

std::string LiveRun::next_event(StreamCursor& c, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Only new steps or a state change end the wait early; pictures alone do not.
    changed_.wait_for(
        lock, wait, [&] { return steps_.size() > c.next_step || state_version_ != c.state_seen; });
    if (steps_.size() == c.next_step && state_version_ == c.state_seen &&
        frame_version_ == c.frame_seen && display_version_ == c.display_seen) {
        return "";
    }
    std::string out = "{\"steps\":[";
    for (std::size_t i = c.next_step; i < steps_.size(); ++i) {
        // From the cursor on, so each client gets each step once: with next_step 3 and five
        // stored, it gets steps 3 and 4 and next_step becomes 5.
        out += (i == c.next_step ? "" : ",") + steps_[i];
    }
    out += "]";
    c.next_step = steps_.size();
    // An empty picture is not sent, but the cursor still counts it as seen.
    if (frame_version_ != c.frame_seen && !frame_.empty()) {
        out += ",\"frame\":" + frame_;
    }
    c.frame_seen = frame_version_;
    if (display_version_ != c.display_seen && !display_.empty()) {
        out += ",\"display\":" + display_;
    }
    c.display_seen = display_version_;
    char state[160];
    std::snprintf(state, sizeof state,
                  ",\"paused\":%s,\"pace\":%g,\"stopping\":%s,\"finished\":%s,\"exit_status\":%d}",
                  paused_ ? "true" : "false", pace_, stopping_ ? "true" : "false",
                  finished_ ? "true" : "false", exit_status_);
    c.state_seen = state_version_;
    return out + state;
}

}  // namespace linesim::studio
