/*
 * Finds the YAML text of a world to run: the compiled-in default, a file given by path, or a world
 * named after a .yaml file in the world folders. world_dirs lists those folders, starting from the
 * executable's own location and adding LINESIM_SOURCE_WORLDS when the build defines it.
 * known_worlds lists what the folders hold. find_world searches them for a name and, when none
 * matches, suggests the nearest known name by edit distance. The WorldSource it returns carries
 * the folder the world's relative paths start from.
 */
#include "linesim/run/world_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/world_file.hpp"

namespace linesim {
namespace {

bool is_file(const std::string& path) {
    struct stat st {};
    // stat follows symlinks, so a link to a regular file counts as a file.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string executable_dir() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so only n bytes are used; on failure the folder is ".",
    // and "/usr/bin/linesim" gives "/usr/bin".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.find_last_of('/'));
}

std::vector<std::string> world_dirs() {
    std::vector<std::string> dirs = {executable_dir() + "/../share/linesim/worlds"};
#ifdef LINESIM_SOURCE_WORLDS
    dirs.push_back(LINESIM_SOURCE_WORLDS);
#endif
    return dirs;
}

std::vector<std::pair<std::string, std::string>> known_worlds() {
    std::map<std::string, std::string> found;
    for (const std::string& dir : world_dirs()) {
        std::error_code ec;
        // The error_code form makes a folder that cannot be opened yield no entries instead of
        // throwing.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            if (e.path().extension() == ".yaml" && is_file(e.path().string())) {
                // emplace keeps an existing entry, so for a given name the earliest folder in
                // world_dirs wins; the map keeps the names sorted.
                found.emplace(e.path().stem().string(), e.path().string());
            }
        }
    }
    return {found.begin(), found.end()};
}

namespace {

// Edits (insertions, deletions, substitutions) from a to b.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    // Only one row of the usual table is kept: row[j] is the distance from the first i characters
    // of a to the first j of b, and diagonal holds the previous row's row[j-1]. For example,
    // "oval" to "ovals" is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

WorldSource find_world(const std::string& arg, bool by_name) {
    WorldSource w;
    if (arg.empty()) {
        w.name = "<default world>";
        w.text = sim::default_world_text();
        char cwd[PATH_MAX];
        // The default world has no file, so its relative paths start from the current folder, or
        // from "." if that cannot be found.
        w.base_dir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
        return w;
    }
    std::string path = arg;
    struct stat st {};
    // An argument counts as a name only without a slash and with by_name set; "worlds/oval" is
    // always a path.
    const bool a_name = by_name && arg.find('/') == std::string::npos;
    if (stat(path.c_str(), &st) != 0 && a_name) {
        for (const std::string& dir : world_dirs()) {
            for (const std::string& candidate : {dir + "/" + arg, dir + "/" + arg + ".yaml"}) {
                // The path == arg test keeps the first hit: folders in world_dirs order, and
                // within each the exact name before name.yaml.
                if (path == arg && is_file(candidate)) {
                    path = candidate;
                }
            }
        }
    }
    if (stat(path.c_str(), &st) != 0 && a_name) {
        std::string nearest;
        // Only names at most two edits away are suggested; among equal distances the first in name
        // order is kept, because known_worlds is sorted.
        std::size_t best = 3;  // at most two edits away
        std::string stem = arg;
        // ".yaml" is stripped so "ovl.yaml" is compared as "ovl"; an argument of exactly ".yaml"
        // is left whole.
        if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".yaml") == 0) {
            stem.resize(stem.size() - 5);
        }
        for (const auto& [name, file] : known_worlds()) {
            const std::size_t d = edit_distance(stem, name);
            if (d < best) {
                best = d;
                nearest = name;
            }
        }
        throw WorldSourceError(arg + ": no such world file or world name" +
                               (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
                               " (linesim worlds lists the worlds by name)");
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
    // realpath resolves symlinks, so the world's relative paths start from the folder of the file
    // a link points to.
    if (realpath(path.c_str(), resolved) == nullptr) {
        throw WorldSourceError(arg + ": " + std::strerror(errno));
    }
    const std::string absolute = resolved;
    w.name = arg;
    w.path = path;
    w.text = text.str();
    w.base_dir = absolute.substr(0, absolute.find_last_of('/'));
    // A file directly under the root, such as /w.yaml, leaves an empty folder, which is taken as
    // "/".
    if (w.base_dir.empty()) {
        w.base_dir.assign(1, '/');
    }
    return w;
}

}  // namespace linesim
