// Robot time for a launcher that shows a progress bar. When the environment names a socket in
// LINESIM_PROGRESS_FD (the launcher makes it), the world writes the robot time there as a line
// of text ("12.352\n") at most about four times a second of wall time; otherwise nothing
// happens. A write that would block or fails ends the reporting, never the run.
#pragma once

#include <chrono>
#include <cstdint>

namespace sim {

// The socket descriptor the environment variable `name` holds, or -1 when it is unset, not a
// number in range or not an open socket. Only a socket: send() with MSG_NOSIGNAL cannot raise
// SIGPIPE once the launcher is gone.
int socket_from_env(const char* name);

class ProgressReport {
  public:
    // Reads LINESIM_PROGRESS_FD; reporting is off unless it names an open socket.
    ProgressReport();
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // Called after every step with the robot time reached [ms].
    void step_done(std::int64_t time_ms) {
        if (fd_ >= 0) {
            maybe_send(time_ms);
        }
    }

  private:
    void maybe_send(std::int64_t time_ms);
    int fd_ = -1;
    std::chrono::steady_clock::time_point next_;
};

}  // namespace sim
