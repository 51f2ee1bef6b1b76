/*
 * Sends each step to the watcher's socket as a text line, then blocks that step until one byte
 * comes back, so the watcher sets the pace. Camera frames and displays go out as base64 image
 * lines, throttled against the robot time of the most recent step seen. Any failed send or receive
 * sets fd_ to -1, after which every handler returns at once and the run continues unwatched.
 */
#include "sim/live/live_feed.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "sim/launch_protocol.hpp"
#include "sim/progress_report.hpp"
#include "sim/recorders/json_text.hpp"

namespace sim {
namespace {

// With the last-picture times starting at -1000000, the first picture of each kind is sent.
constexpr std::int64_t kPictureEveryMs = 48;  // about 20 pictures a second of robot time

}  // namespace

LiveFeed::LiveFeed() : fd_(socket_from_env(kLiveFdEnv)) {}

void LiveFeed::send_line(const std::string& line) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < line.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE; the loop
        // resends whatever a partial send left over.
        const ssize_t n = send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fd_ = -1;  // the watcher is gone: the run goes on without it
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void LiveFeed::image_line(char kind, const std::uint32_t* pixels, int width, int height) {
    buffer_.clear();
    buffer_ += kind;
    buffer_ += ' ' + std::to_string(width) + ' ' + std::to_string(height) + ' ';
    // Four bytes per pixel: 160 x 120 gives 76,800 bytes, which is 102,400 base64 characters.
    append_base64(buffer_, reinterpret_cast<const std::uint8_t*>(pixels),
                  static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    buffer_ += '\n';
    send_line(buffer_);
}

void LiveFeed::on_frame(const FrameEvent& e) {
    // Example: a frame sent at 100 ms blocks one at 130 ms (30 < 48); the next goes out at 148 ms
    // or later.
    if (fd_ < 0 || e.pixels == nullptr || time_ms_ - last_frame_ms_ < kPictureEveryMs) {
        return;
    }
    last_frame_ms_ = time_ms_;
    image_line('f', e.pixels, e.width, e.height);
}

void LiveFeed::on_display(const DisplayEvent& e) {
    if (fd_ < 0 || e.pixels == nullptr || time_ms_ - last_display_ms_ < kPictureEveryMs) {
        return;
    }
    last_display_ms_ = time_ms_;
    image_line('d', e.pixels, e.width, e.height);
}

void LiveFeed::on_step(const StepEvent& e) {
    time_ms_ = e.time_ms;
    if (fd_ < 0) {
        return;
    }
    char line[256];
    const int n =
        std::snprintf(line, sizeof line, "s %lld %lld %.9g %.9g %.9g %.9g %.9g\n",
                      static_cast<long long>(e.step), static_cast<long long>(e.time_ms), e.pose.x_m,
                      e.pose.z_m, e.pose.heading_rad, e.command_rad_s[0], e.command_rad_s[1]);
    send_line(std::string(line, static_cast<std::size_t>(n)));
    // Hold the step until the watcher lets it go.
    char go = 0;
    for (;;) {
        if (fd_ < 0) {
            return;
        }
        // The byte's value is ignored; end of file (0) or an error drops the watcher and the next
        // pass returns.
        const ssize_t r = recv(fd_, &go, 1, 0);
        if (r == 1) {
            return;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        fd_ = -1;
    }
}

}  // namespace sim
