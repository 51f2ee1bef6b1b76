#include "sim/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

int open_regular_file(const std::string& path, FileKind& kind, std::string& error) {
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, forever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        kind = FileKind::missing;
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        kind = FileKind::missing;
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        kind = S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
        error.clear();
        close(fd);
        return -1;
    }
    // Regular files never block; reads are ordinary from here on.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    kind = FileKind::regular;
    return fd;
}

bool read_at_most(int fd, std::size_t max_bytes, std::string& text, bool& too_large,
                  std::string& error) {
    too_large = false;
    text.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            return true;
        }
        // Stops as soon as the limit is passed, however large the file (or /proc entry) is.
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
            too_large = true;
            return false;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace sim
