// Checks for the subcommands' options with the launcher's own words: "expected a number from 0
// to 255, got abc" rather than the parser's default texts, and a short range in the help.
#pragma once

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace linesim {

inline std::string cli_number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A finite number from `lo` to `hi`; `hi` infinite for no upper bound.
inline CLI::Validator number_in(double lo, double hi) {
    const std::string range = std::isinf(hi)
                                  ? "at least " + cli_number_text(lo)
                                  : "from " + cli_number_text(lo) + " to " + cli_number_text(hi);
    return CLI::Validator(
        [range, lo, hi](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) {
                return "expected a number " + range + ", got " + text;
            }
            return "";
        },
        range, "");
}

// A whole number from `lo` to `hi`.
inline CLI::Validator whole_in(long long lo, long long hi) {
    const std::string range = hi == std::numeric_limits<long long>::max()
                                  ? "from " + std::to_string(lo)
                                  : "from " + std::to_string(lo) + " to " + std::to_string(hi);
    return CLI::Validator(
        [range, lo, hi](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
                return "expected a whole number " + range + ", got " + text;
            }
            return "";
        },
        range, "");
}

}  // namespace linesim
