// Whole files, read and written in one place: a file appears complete or not at all (written
// aside, then renamed), a row is appended with one write, and every failure names the file.
#pragma once

#include <stdexcept>
#include <string>

namespace linesim {

// A file that cannot be written; what() is one line naming it and the system's reason.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file's whole content, "" when it cannot be read.
std::string read_text_file(const std::string& path);

// At most the last `max_bytes` of a file (all of it when shorter), "" when it cannot be read:
// for what a process wrote on stderr, which may be of any size.
std::string read_file_tail(const std::string& path, std::size_t max_bytes);

// A fingerprint of a file's content (its size and a 64-bit FNV-1a hash, as text), to notice
// that a file changed; "" when it cannot be read.
std::string file_fingerprint(const std::string& path);

// Writes `text` as the whole of `path`: into <path>.tmp<pid> first, then renamed over it, so
// readers (and a run cut short) see the old file or the new one. Throws FileError.
void write_file_atomic(const std::string& path, const std::string& text);

// Writes `text` as the whole of a new or truncated file in place. Throws FileError.
void write_file(const std::string& path, const std::string& text);

// Appends `text` to the file (made when missing) with one write, so that concurrent appenders'
// rows never interleave and a row is either whole or cut short without its newline. Throws
// FileError.
void append_with_one_write(const std::string& path, const std::string& text);

}  // namespace linesim
