#include "linesim/run/world_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/world_file.hpp"

namespace linesim {
namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string executable_dir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

WorldSource find_world(const std::string& arg, const std::string& installed_worlds_dir) {
    WorldSource w;
    if (arg.empty()) {
        w.name = "<default world>";
        w.text = sim::default_world_text();
        char cwd[PATH_MAX];
        w.base_dir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
        return w;
    }
    std::string path = arg;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && arg.find('/') == std::string::npos &&
        !installed_worlds_dir.empty()) {
        for (const std::string& candidate :
             {installed_worlds_dir + "/" + arg, installed_worlds_dir + "/" + arg + ".yaml"}) {
            if (is_file(candidate)) {
                path = candidate;
                break;
            }
        }
    }
    if (stat(path.c_str(), &st) != 0) {
        throw WorldSourceError(arg + ": no such world file");
    }
    if (!S_ISREG(st.st_mode)) {
        throw WorldSourceError(arg + ": expected a world file, got " +
                               (S_ISDIR(st.st_mode) ? "a directory" : "a device, pipe or socket"));
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        throw WorldSourceError(arg + ": cannot read the world file (" + std::strerror(errno) + ")");
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        throw WorldSourceError(arg + ": " + std::strerror(errno));
    }
    const std::string absolute = resolved;
    w.name = arg;
    w.path = path;
    w.text = text.str();
    w.base_dir = absolute.substr(0, absolute.find_last_of('/'));
    if (w.base_dir.empty()) {
        w.base_dir.assign(1, '/');
    }
    return w;
}

}  // namespace linesim
