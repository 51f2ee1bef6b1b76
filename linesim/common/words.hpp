// Counts in words: "1 array task", "3 array tasks".
#pragma once

#include <cstddef>
#include <string>

namespace linesim {

// `n` and the noun `one`, with an s unless n is 1.
inline std::string counted(std::size_t n, const std::string& one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

}  // namespace linesim
