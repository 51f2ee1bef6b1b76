// linesim studio: a local web app over the folder it serves. The HTTP server (cpp-httplib)
// listens on 127.0.0.1 only; every request passes the checks of request_guard.hpp first. The
// page's endpoints (docs/studio.md lists them) read and write world files under the folder,
// answer with what the world's own code computes (lines, floor, camera view) and start
// ordinary runs that the page watches live.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace linesim::studio {

struct StudioOptions {
    std::string root;     // the folder served
    int port = 0;         // 0: any free port
    std::string program;  // the linesim executable, for the runs it starts
};

class Studio {
  public:
    // Binds 127.0.0.1:port. Throws std::runtime_error (one line) when it cannot.
    explicit Studio(StudioOptions options);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    int port() const;
    std::string url() const;  // http://127.0.0.1:PORT/?token=...

    // Starts a run from `args` (after the program: "run", options, world) into `folder`,
    // watched live; returns its number. `output_file` as in LiveRunRequest.
    int start_run(std::vector<std::string> args, const std::string& folder,
                  const std::string& output_file, const std::string& remove_when_done);

    // Serves until stop_requested is set (polled), then stops every run it started and waits
    // for them. With `run_id`: also return once that run has ended and either no page watched
    // it, or its replay page has been fetched, or `linger_s` have passed since its end.
    void serve(const volatile std::sig_atomic_t* stop_requested, int run_id = -1,
               double linger_s = 0);

    // The exit status of a run that has ended.
    int run_exit_status(int run_id) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// linesim run --live: the run this process was asked for, started as a child (this process's
// command line without --live) under a studio of one run on the current folder; prints the URL,
// returns the run's exit status. `out_folder`: the run's --out, "" for a new folder in run/.
int run_live(const std::string& out_folder);

// linesim studio [--port N] [DIR]
int run_studio(const std::string& dir, int port);

}  // namespace linesim::studio
