/*
 * Reads and writes whole files through streams and POSIX calls. Reads return "" or what could be
 * read rather than failing; every write failure becomes a FileError through fail, naming the path
 * and strerror's reason. write_file and write_file_atomic share write_whole, which retries
 * interrupted and partial writes, while append_with_one_write makes exactly one write call.
 */
#include "linesim/common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace linesim {
namespace {

[[noreturn]] void fail(const std::string& path, int err) {
    throw FileError(path + ": cannot write (" + std::strerror(err) + ")");
}

}  // namespace

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_file_tail(const std::string& path, std::size_t max_bytes) {
    // Opened at the end, so tellg gives the size: with size 1000 and max_bytes 300 the read starts
    // at 700 and takes 300 bytes; with size 200 it starts at 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return "";
    }
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > static_cast<std::streamoff>(max_bytes)
                                    ? size - static_cast<std::streamoff>(max_bytes)
                                    : 0;
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Trimmed to what was actually read, in case the file shrank after tellg.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

namespace {

// Writes the whole file; 0 or the errno of the first failure.
int write_whole(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 made no progress; it is reported as ENOSPC instead of looping
            // forever.
            const int err = n < 0 ? errno : ENOSPC;
            close(fd);
            return err;
        }
        done += static_cast<std::size_t>(n);
    }
    // A failing close is reported as a failed write too.
    return close(fd) != 0 ? errno : 0;
}

}  // namespace

std::string file_fingerprint(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "";
    }
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::uint64_t size = 0;
    char buf[65536];
    // The last partial block (gcount above 0 after the read hit end of file) is still hashed.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash = (hash ^ static_cast<unsigned char>(buf[i])) * 0x100000001b3ULL;
        }
        size += static_cast<std::uint64_t>(in.gcount());
    }
    char text[64];
    // Decimal size, a colon, then the hash as 16 lowercase hex digits, so the text changes when
    // either changes.
    std::snprintf(text, sizeof text, "%llu:%016llx", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(hash));
    return text;
}

void write_file(const std::string& path, const std::string& text) {
    if (const int err = write_whole(path, text); err != 0) {
        fail(path, err);
    }
}

void write_file_atomic(const std::string& path, const std::string& text) {
    // The pid keeps two processes writing one path from sharing a temporary; it sits beside the
    // target, so rename replaces the target in one step.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    int err = write_whole(tmp, text);
    if (err == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        // On any failure the temporary is removed and the file at path keeps its old content.
        unlink(tmp.c_str());
        fail(path, err);
    }
}

void append_with_one_write(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(path, errno);
    }
    // No retry loop: O_APPEND puts this one write at the end, and a second write for the rest
    // could land after another process's row.
    const ssize_t n = write(fd, text.data(), text.size());
    // errno is taken before close can change it; a short write is reported as ENOSPC.
    const int err = n < 0 ? errno : ENOSPC;
    if (n != static_cast<ssize_t>(text.size())) {
        close(fd);
        fail(path, err);
    }
    if (close(fd) != 0) {
        fail(path, errno);
    }
}

}  // namespace linesim
