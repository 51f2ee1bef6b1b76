// One case of a sweep, run in its own folder <scratch>/<case name>: the case's world resolved
// (its settings and seed applied, summary.json asked for, the replay page unless the sweep wants
// none, no other output), one controller process, the run judged; then the folder moved to
// <out>/runs/<case name> when the sweep keeps it (its replay page only when the sweep keeps that
// too), else removed.
#pragma once

#include <csignal>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "linesim/run/world_overrides.hpp"
#include "linesim/run/world_source.hpp"
#include "linesim/sweep/case_folders.hpp"
#include "linesim/sweep/sweep_file.hpp"
#include "linesim/sweep/sweep_results.hpp"

namespace linesim {

// World files read and parsed once per sweep, shared by the threads of a pool.
class WorldCache {
  public:
    struct Entry {
        WorldSource source;
        YAML::Node tree;  // the source's text parsed, a copy of the caller's own
    };
    // Throws WorldSourceError, or OverrideError for a file that is no YAML mapping.
    Entry get(const std::string& path);

  private:
    std::mutex mutex_;
    std::map<std::string, Entry> worlds_;
};

// Where a pool's cases run and what of them it keeps.
struct CaseFolders {
    std::string scratch;  // the pool's own scratch folder
    std::string out_dir;  // the sweep's folder
    Keep keep = Keep::all;
    WorstRuns* worst = nullptr;  // for Replays::failed_and_worst
};

// Runs case `c`. Problems of the case itself (a setting that cannot be applied, a controller
// that cannot be started, a world that does not load) become failures in the record, so one
// bad case does not stop the sweep. Throws FolderWriteError when the run folder cannot be
// written or moved to the sweep's folder (a full disk): that is no result of the case, and
// nothing of it is left in either folder. `stop` set asks the run to end early (the record then
// says so in `interrupted`, and nothing of the run is kept). `*moved` gets the bytes that reached
// the sweep's folder.
RunRecord run_case(const Sweep& sweep, const Case& c, const CaseFolders& where, WorldCache& worlds,
                   const volatile std::sig_atomic_t* stop, bool* interrupted,
                   std::uintmax_t* moved);

}  // namespace linesim
