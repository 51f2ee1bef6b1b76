// One run in one folder: the folder is made (new or empty), the resolved world is written into it
// as world.yaml, and one controller process runs there with
//   working directory  the run folder
//   ROBOT_WORLD        the absolute path of that world.yaml
//   stdout             console.txt
//   stderr             summary.txt
// Afterwards its exit status and, when the world wrote one, summary.json are collected.
//
// Robot time reaches the caller while the run goes on through a socket whose number the world
// finds in LINESIM_PROGRESS_FD; the world writes the robot time to it a few times a second.
#pragma once

#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "linesim/common/files.hpp"
#include "linesim/run/summary_json.hpp"

namespace linesim {

struct RunPlan;

// A run that could not be started; what() is one line.
class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The launcher's own writes into a run folder failed (a full disk, a folder that cannot be
// made): nothing about the run itself, so a sweep records no result for it and stops.
class FolderWriteError : public RunError {
  public:
    using RunError::RunError;
};

// The words of a command line, split on whitespace; no shell, no quoting. Throws RunError for a
// line with no word.
std::vector<std::string> split_command(const std::string& line);

// The command with its later words that name an existing file or folder in `base_dir` ("": here)
// made absolute: the controller starts in the run folder, so `python3 my_controller.py` still
// finds its script. Other words (options, names of nothing there) stay as they are.
std::vector<std::string> anchor_arguments(std::vector<std::string> words,
                                          const std::string& base_dir = "");

// The program a command's first word names: a word with a slash as it is, otherwise the first
// executable file of that name in PATH. Throws RunError naming the word when there is none.
std::string find_executable(const std::string& word);

// Makes and returns a new folder "<parent>/<yyyymmdd>-<hhmmss>-<4 random letters>" for the
// current local time (parent made too); other letters are drawn while the name is taken.
// Throws RunError when it cannot be made.
std::string make_new_run_folder(const std::string& parent);

// Makes the folder and its parents. Throws RunError when it exists and is not an empty folder,
// or cannot be made.
void prepare_run_folder(const std::string& folder);

// What the launcher watches while a run goes on.
struct RunWatch {
    std::function<void(double)> on_robot_time;  // robot time [s] as the run goes; may be empty
    // Set (by a signal handler) to ask the run to end: the controller gets SIGTERM once, so the
    // world ends the run at its next step and the controller still writes its files. A value
    // of 2 or more (a second signal) ends it with SIGKILL at once.
    const volatile std::sig_atomic_t* stop_requested = nullptr;
    double timeout_s = 0;  // [s] of wall time before the run is ended (SIGTERM); 0: none
    // [s] after SIGTERM before SIGKILL, for a controller that does not end (it never steps).
    double kill_grace_s = 3;
};

struct RunOutcome {
    int exit_status = 0;  // the controller's, or 128 + signal number when a signal ended it
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::optional<RunSummary> summary;  // summary.json, when the world wrote one
    std::string summary_error;          // why summary.json could not be read, if it was there
    bool timed_out = false;             // ended for running past watch.timeout_s
    bool killed = false;                // SIGKILL was needed
};

// Writes the plan's world.yaml into its folder (made by one of the two above), runs its
// controller there and waits for it; reads summary.json from the file the plan's world names.
// The controller gets SIGTERM when the launcher dies (PR_SET_PDEATHSIG), so a killed launcher
// leaves no run going on.
// Throws RunError when the folder's files cannot be written or the process cannot be started.
RunOutcome run_in_folder(const RunPlan& plan, const RunWatch& watch = {});

}  // namespace linesim
