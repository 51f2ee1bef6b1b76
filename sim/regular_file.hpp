// Opening a file that a world names, which may be anything: a FIFO would block open() until a
// writer came, a device or a directory would read as endless or empty data. The file is opened
// without blocking and its type checked on the open descriptor before anything is read.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// What a path turned out to be.
enum class FileKind { regular, directory, other, missing };

// A read-only descriptor on the regular file at `path`, or -1. On -1, `kind` says what the
// path was and `error` why it could not be opened (strerror text), when it could not.
int open_regular_file(const std::string& path, FileKind& kind, std::string& error);

// Reads the whole file behind `fd` into `text`, at most `max_bytes`. Returns false with
// `too_large` set when there is more, or with `error` set when a read fails.
bool read_at_most(int fd, std::size_t max_bytes, std::string& text, bool& too_large,
                  std::string& error);

}  // namespace sim
