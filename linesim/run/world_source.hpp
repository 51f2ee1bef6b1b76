// Where a world comes from: a file named on the command line, a world installed with linesim
// (named by its file name, with or without .yaml), or the default world compiled in.
#pragma once

#include <stdexcept>
#include <string>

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

// `arg` empty: the default world. Otherwise the file `arg`, or, when there is none and `arg` has
// no slash, <installed_worlds_dir>/<arg>[.yaml]. Throws WorldSourceError.
WorldSource find_world(const std::string& arg, const std::string& installed_worlds_dir);

}  // namespace linesim
