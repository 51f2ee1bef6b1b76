// One run watched live: an ordinary `linesim run` started as a child process in a process group
// of its own, whose world sends every step to a socket (sim/live/live_feed.hpp). A thread here
// reads the steps, keeps them for the page's event stream and paces the run by holding each
// step until its robot time is due at the chosen pace (real time, faster, slower, or as fast
// as the world goes); pause holds it, step lets one go. Stop ends the run as Ctrl-C does: the
// run's process group gets SIGINT, the held step is let go, and the controller ends at its
// next step and writes its files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/track.hpp"

namespace linesim::studio {

struct LiveRunRequest {
    std::string program;            // the linesim executable
    std::vector<std::string> args;  // after the program: "run", options, world
    std::string folder;             // the run folder (absolute), given to --out by the caller
    std::string output_file;       // the child's stdout and stderr go here ("": this process's own)
    std::string remove_when_done;  // a file made for the run (the page's world text), or ""
    double pace = 1.0;             // robot seconds per wall second; 0: as fast as it goes
};

// What the page is sent: the steps after `next_step` and pictures newer than those it saw.
struct StreamCursor {
    std::size_t next_step = 0;
    std::uint64_t frame_seen = 0, display_seen = 0, state_seen = 0;
};

class LiveRun {
  public:
    // Starts the child. Throws std::runtime_error (one line) when it cannot.
    explicit LiveRun(LiveRunRequest request);
    ~LiveRun();  // stops the run and waits for it
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    void set_paused(bool paused);
    void step_once();
    void set_pace(double pace);  // 0: full speed
    void stop();
    void wait();  // until the child has ended

    bool finished() const;
    int exit_status() const;  // the child's; valid once finished
    const std::string& folder() const { return request_.folder; }

    // Waits up to `wait` for news after `cursor`, then returns one event's JSON (and moves the
    // cursor), or "" when there is none.
    std::string next_event(StreamCursor& cursor, std::chrono::milliseconds wait);

  private:
    void read_steps();
    // Appends the distance [mm] from the step's pose to the nearest line, as the run measures
    // it (sim::Track of the run folder's world.yaml), or null, to the step's JSON array.
    void append_distance(std::string& json, const std::string& line);
    void hold_step(double time_s);
    void mark_state_changed();

    LiveRunRequest request_;
    pid_t pid_ = -1;
    int sock_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // JSON arrays [step, time_ms, x, z, heading, left, right, distance_mm]
    std::vector<std::string> steps_;
    std::string frame_, display_;  // JSON objects {"w","h","b64"}
    std::uint64_t frame_version_ = 0, display_version_ = 0, state_version_ = 1;
    bool paused_ = false;
    int step_tokens_ = 0;
    double pace_ = 1.0;
    bool stopping_ = false;
    bool finished_ = false;
    int exit_status_ = 0;
    // Robot time [s] that was due at `anchor_wall_`: a step at t is due at
    // anchor_wall_ + (t - anchor_time_s_) / pace_.
    std::chrono::steady_clock::time_point anchor_wall_;
    double anchor_time_s_ = 0;
    double last_time_s_ = 0;
    std::unique_ptr<sim::Track> track_;  // the reader thread's own
    bool track_tried_ = false;
    int nearest_ = -1;
    std::thread reader_;
};

}  // namespace linesim::studio
