// Where a world comes from: a file named on the command line, a world installed with linesim
// (named by its file name, with or without .yaml), or the default world compiled in.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace linesim {

struct WorldSource {
    std::string name;      // for messages: the path as given, or "<default world>"
    std::string path;      // the file read; empty for the default world
    std::string text;      // its YAML
    std::string base_dir;  // absolute folder its relative paths start from
};

// A world that cannot be found or read; what() is one line.
class WorldSourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folder this executable lives in; the default controller and the installed worlds
// (<it>/../share/linesim/worlds) are found from it.
std::string executable_dir();

// The folders named worlds are looked up in: the installed worlds (<executable_dir>/../share/
// linesim/worlds), then the source tree's worlds/ (for linesim run from its build folder).
std::vector<std::string> world_dirs();

// The worlds those folders hold, by name (file name without .yaml) with their paths, sorted by
// name; a name in an earlier folder hides the same name in a later one.
std::vector<std::pair<std::string, std::string>> known_worlds();

// `arg` empty: the default world. Otherwise the file `arg`, or, when there is none, `arg` has no
// slash and `by_name` is set, the world of that name in world_dirs(). Throws WorldSourceError,
// suggesting the nearest known name for a name that is none.
WorldSource find_world(const std::string& arg, bool by_name);

}  // namespace linesim
