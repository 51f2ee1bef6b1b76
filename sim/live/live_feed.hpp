// A run watched live (linesim studio, linesim run --live). When the environment names a socket in
// LINESIM_LIVE_FD (the studio makes it), the world sends each step to it as a line of text and
// then waits for the watcher's go-ahead (one byte) before the controller gets the step back: the
// watcher paces the run by holding its steps. Without the variable nothing is sent and nothing
// waits, so an unwatched run is unchanged. A watcher that goes away (end of file, an error)
// ends the watching, never the run: the rest of the run goes at full speed.
//
// Lines (numbers as %.9g, times in ms):
//   s <step> <time_ms> <x_m> <z_m> <heading_rad> <command_left> <command_right>
//   f <width> <height> <base64 of the BGRA frame>     the camera's latest frame, now and then
//   d <width> <height> <base64 of the BGRA display>   the display, now and then
// The step line comes last for its step; the go-ahead is awaited after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/recorders/recorder.hpp"

namespace sim {

class LiveFeed : public Recorder {
  public:
    // Reads LINESIM_LIVE_FD; watching is off unless it names an open socket.
    LiveFeed();
    bool on() const { return fd_ >= 0; }

    void on_step(const StepEvent& e) override;
    void on_frame(const FrameEvent& e) override;
    void on_display(const DisplayEvent& e) override;

  private:
    void send_line(const std::string& line);
    void image_line(char kind, const std::uint32_t* pixels, int width, int height);
    int fd_ = -1;
    // Pictures go out at most every kPictureEveryMs of robot time.
    std::int64_t last_frame_ms_ = -1000000, last_display_ms_ = -1000000, time_ms_ = 0;
    std::string buffer_;
};

}  // namespace sim
