/*
 * Checks a world's output paths in two stages. output_path_problem looks at the text only: it
 * normalises each path with normal_relative_path and compares it with the run folder's own files
 * and with the other outputs. why_not_writable probes the disk with stat, statvfs and a real open.
 * check_outputs_writable walks kOutputFields and throws for the first path that cannot be written.
 */
#include "sim/recorders/output_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/field_error.hpp"

namespace sim {
namespace {

// `path` as its components without "." and empty ones, joined by '/'; false when it is
// absolute or goes up with "..".
bool normal_relative_path(const std::string& path, std::string& normal) {
    if (path.empty() || path[0] == '/') {
        return false;
    }
    normal.clear();
    std::size_t start = 0;
    // The loop runs once more when start equals the size, so a trailing slash gives an empty last
    // part that is skipped; "a/./b//c" becomes "a/b/c".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            normal += normal.empty() ? part : "/" + part;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

OutputPathProblem output_path_problem(const std::string& path,
                                      const std::vector<std::string>& others) {
    std::string normal;
    // A path such as "." or "./" normalises to nothing, names no file, and is reported as outside.
    if (!normal_relative_path(path, normal) || normal.empty()) {
        return {OutputPathProblem::outside, 0};
    }
    for (const char* own : kRunFolderFiles) {
        if (normal == own) {
            return {OutputPathProblem::run_file, 0};
        }
    }
    for (std::size_t i = 0; i < others.size(); ++i) {
        std::string other;
        // Other paths that are absolute or contain ".." are never equal here; the index of the
        // first equal one is returned.
        if (normal_relative_path(others[i], other) && other == normal) {
            return {OutputPathProblem::clash, i};
        }
    }
    return {};
}
std::string why_not_writable(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    // A trailing slash leaves no name to create. An empty path also lands here, because npos
    // equals 0 - 1 as a size_t.
    if (slash == path.size() - 1) {
        return "no file name";
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        return dir + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return dir + " is not a directory";
    }
    struct statvfs fs {};
    // A read-only mount is reported as EROFS before any open. A failing statvfs is not treated as
    // an error: the open below then decides.
    if (statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
        return dir + ": " + std::strerror(EROFS);
    }
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return "not a regular file";
        }
        // Opened for writing without truncating: the file keeps what it holds until the run
        // writes it.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return std::strerror(errno);
        }
        close(fd);
        return "";
    }
    // Created and removed again: the only sure test that the folder takes a new file.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    // The probe file is removed at once, so a path that did not exist before still does not exist
    // after the check; O_EXCL keeps the open from taking over a file that appeared since the stat.
    unlink(path.c_str());
    return "";
}

void check_outputs_writable(const WorldDesc& world) {
    for (const OutputField& f : kOutputFields) {
        // Each row's member pointer selects that output's path in the description; an empty path
        // means the output was not asked for.
        const std::string& path = world.*f.path;
        if (path.empty()) {
            continue;
        }
        const std::string why = why_not_writable(path);
        if (!why.empty()) {
            throw WorldFileError(world.source_name + ": output." + f.key + ": expected " + f.what +
                                 " that can be written, got \"" + printable(path, 80) + "\" (" +
                                 printable(why, 200) + ")");
        }
    }
}

}  // namespace sim
