// One case of a sweep, run in its own folder <out>/runs/<case name>: the case's world resolved
// (its settings and seed applied, summary.json asked for, the replay page when the sweep wants
// it, no other output), one controller process, the run judged, and the folder removed again
// when the sweep keeps only failed runs and this one passed.
#pragma once

#include <csignal>
#include <map>
#include <mutex>
#include <string>

#include "linesim/run/world_source.hpp"
#include "linesim/sweep/sweep_file.hpp"
#include "linesim/sweep/sweep_results.hpp"

namespace linesim {

// World files read once per sweep, shared by the threads of a pool.
class WorldCache {
  public:
    // Throws WorldSourceError.
    WorldSource get(const std::string& path);

  private:
    std::mutex mutex_;
    std::map<std::string, WorldSource> worlds_;
};

// Runs case `c`. Problems of the case itself (a setting that cannot be applied, a controller
// that cannot be started, a world that does not load) become failures in the record, so one
// bad case does not stop the sweep. Throws FolderWriteError when the run folder cannot be
// written (a full disk): that is no result of the case. `stop` set asks the run to end early (the
// record then says so in `interrupted`).
RunRecord run_case(const Sweep& sweep, const Case& c, const std::string& out_dir, Keep keep,
                   WorldCache& worlds, const volatile std::sig_atomic_t* stop, bool* interrupted);

}  // namespace linesim
