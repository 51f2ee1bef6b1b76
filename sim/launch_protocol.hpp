// What passes between the launcher (linesim) and the world in a controller process it starts:
// the environment variables the world reads and the files of a run folder. Both sides use these
// names; neither writes them out as literals.
//
//   ROBOT_WORLD          the world file to load (absolute path of the run folder's world.yaml);
//                        unset: the default world. Also read when the controller runs by hand.
//   LINESIM_PROGRESS_FD  a socket the world writes the robot time to, one line a few times a
//                        second (sim/progress_report.hpp); unset when nobody watches.
//   LINESIM_LIVE_FD      a socket the world sends every step to and that paces the run
//                        (sim/live/live_feed.hpp); unset unless the run is watched live.
//   LINESIM_CONTROLLER   the controller's command line as the launcher was given it, and
//   LINESIM_SETTINGS     the settings given on top of the world file, one key=value a line: what
//                        the replay page's header shows (sim/recorders/run_context.hpp).
//   run folder           world.yaml (the world as run), console.txt (the controller's stdout),
//                        summary.txt (its stderr: the world's summary and errors), Robot.m (the
//                        controller's trajectory log), then the world's outputs.
#pragma once

namespace sim {

inline constexpr const char* kWorldEnv = "ROBOT_WORLD";
inline constexpr const char* kProgressFdEnv = "LINESIM_PROGRESS_FD";
inline constexpr const char* kLiveFdEnv = "LINESIM_LIVE_FD";
inline constexpr const char* kControllerEnv = "LINESIM_CONTROLLER";
inline constexpr const char* kSettingsEnv = "LINESIM_SETTINGS";

inline constexpr const char* kWorldYamlFile = "world.yaml";
inline constexpr const char* kConsoleFile = "console.txt";
inline constexpr const char* kStderrFile = "summary.txt";
inline constexpr const char* kRobotMFile = "Robot.m";

// The files a run folder holds besides the world's outputs; no output may be one of them.
inline constexpr const char* kRunFolderFiles[] = {kRobotMFile, kWorldYamlFile, kConsoleFile,
                                                  kStderrFile};

}  // namespace sim
