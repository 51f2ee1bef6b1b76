// The one-line error of a file that cannot be read as what it should be (a world, a sweep):
// "file:line: field: what was expected", with any control characters escaped so that the line
// is safe on a terminal.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace sim {

// `text` made safe for one line on a terminal: control characters (line ends, escape
// sequences) written as \n, \t, \r or \xHH, and, past `max_chars`, cut with "..." and the
// full length in bytes.
std::string printable(const std::string& text, std::size_t max_chars = std::string::npos);

class FieldError : public std::runtime_error {
  public:
    explicit FieldError(const std::string& line) : std::runtime_error(printable(line)) {}
};

// A world that cannot be loaded or built.
using WorldFileError = FieldError;

}  // namespace sim
