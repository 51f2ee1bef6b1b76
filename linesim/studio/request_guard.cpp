/*
 * Checks requests and paths for the studio server: a random token made once and compared without
 * an early exit, an exact Host match, and resolution of a page-given relative path to a real path
 * that stays under the served folder. Targets are resolved with realpath, so the root passed in
 * must already be in that form for the prefix test in inside to hold.
 */
#include "linesim/studio/request_guard.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace linesim::studio {
namespace {

bool inside(const std::string& root, const std::string& path) {
    // The prefix must end at a separator: root "/a" holds "/a" and "/a/b" but not "/ab".
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

std::string real(const std::string& path) {
    char buf[PATH_MAX];
    // Any failure, such as a missing file or a dangling symlink, gives "", which callers refuse.
    if (realpath(path.c_str(), buf) == nullptr) {
        return "";
    }
    return buf;
}

}  // namespace

std::string new_token() {
    unsigned char raw[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted; the loop fills all 16.
    while (got < sizeof raw) {
        const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Refused("no random numbers from the system for the token");
        }
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char c : raw) {
        // Two hex digits per byte, high half first: 16 bytes give 32 characters.
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

bool token_matches(const std::string& given, const std::string& token) {
    // An empty token never matches, so an empty parameter cannot pass.
    if (given.size() != token.size() || token.empty()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Every byte is compared with no early return, so the time does not depend on where they
        // differ.
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return diff == 0;
}

bool host_allowed(const std::string& host, int port) {
    std::string p = ":";
    p += std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        // Exact match only: with port 8080, "localhost:8080" passes, "localhost:80" does not.
        if (host == name || host == std::string(name) + p) {
            return true;
        }
    }
    return false;
}

std::string resolve_in_root(const std::string& root, const std::string& relative,
                            bool for_writing) {
    if (relative.empty()) {
        throw Refused("no file named");
    }
    if (relative[0] == '/') {
        throw Refused(relative + ": absolute paths are refused; name a file under the folder");
    }
    if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos) {
        throw Refused("path with a NUL or backslash refused");
    }
    std::size_t begin = 0;
    // The <= visits a trailing empty component too; only a whole component equal to ".." is
    // refused, so "..a" passes.
    while (begin <= relative.size()) {
        std::size_t end = relative.find('/', begin);
        if (end == std::string::npos) {
            end = relative.size();
        }
        if (relative.compare(begin, end - begin, "..") == 0 && end - begin == 2) {
            throw Refused(relative + ": '..' is refused; name a file under the folder");
        }
        begin = end + 1;
    }
    const std::string joined = root + "/" + relative;
    struct stat st {};
    // lstat finds a dangling symlink too; realpath then fails on it and it is refused.
    if (lstat(joined.c_str(), &st) == 0) {
        const std::string target = real(joined);
        if (target.empty() || !inside(root, target)) {
            throw Refused(relative + ": leads out of the folder through a symlink; refused");
        }
        if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && [&] {
                struct stat t {};
                return stat(target.c_str(), &t) == 0 && S_ISDIR(t.st_mode);
            }())) {
            throw Refused(relative + ": is a folder, expected a file");
        }
        return target;
    }
    if (!for_writing) {
        throw Missing(relative + ": no such file in the folder");
    }
    const std::size_t slash = joined.find_last_of('/');
    // For a new file only its folder is resolved; the last name is joined back as given.
    const std::string parent = real(joined.substr(0, slash));
    if (parent.empty()) {
        throw Refused(relative + ": its folder does not exist");
    }
    if (!inside(root, parent)) {
        throw Refused(relative + ": leads out of the folder through a symlink; refused");
    }
    return parent + "/" + joined.substr(slash + 1);
}

}  // namespace linesim::studio
