/*
 * Sends the robot time to a launcher over a socket. socket_from_env accepts the variable's text
 * only when all of it parses as a number and fstat reports that descriptor as a socket. The
 * constructor schedules the first line one interval after construction. maybe_send then allows at
 * most one line per 250 ms of steady-clock time and stops reporting for good after any send that
 * fails or is short.
 */
#include "sim/progress_report.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sim/launch_protocol.hpp"

namespace sim {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

}  // namespace

int socket_from_env(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    // strtol stops at the first non-digit, so the *end check rejects text such as "7x"; the upper
    // bound keeps the later cast to int in range.
    struct stat st {};
    if (*end != '\0' || fd < 0 || fd > 1 << 20 || fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISSOCK(st.st_mode)) {
        return -1;
    }
    return static_cast<int>(fd);
}

ProgressReport::ProgressReport() : fd_(socket_from_env(kProgressFdEnv)) {
    if (fd_ >= 0) {
        next_ = std::chrono::steady_clock::now() + kInterval;
    }
}

ProgressReport::~ProgressReport() = default;

void ProgressReport::maybe_send(std::int64_t time_ms) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) {
        return;
    }
    next_ = now + kInterval;
    char line[32];
    const int n =
        std::snprintf(line, sizeof line, "%lld.%03lld\n", static_cast<long long>(time_ms / 1000),
                      static_cast<long long>(time_ms % 1000));
    // MSG_DONTWAIT makes a full socket buffer fail here instead of stalling the run; a partial
    // send also counts as failure, so a line is never sent cut short.
    if (send(fd_, line, static_cast<std::size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT) != n) {
        fd_ = -1;  // the launcher is gone or not reading: the run goes on without it
    }
}

}  // namespace sim
