/*
 * Writes a whole buffer to a file with stdio and reports the reason from whichever of open, write
 * or close failed first.
 */
#include "sim/recorders/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

bool write_output_file(const std::string& path, std::string_view content, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool wrote = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // errno is saved before fclose, which may change it, so a failed write reports its own reason
    // and not the close's.
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed) {
        error = std::strerror(!wrote ? write_errno : errno);
        return false;
    }
    return true;
}

}  // namespace sim
