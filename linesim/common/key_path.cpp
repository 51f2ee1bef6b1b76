/*
 * Splits a key path in one left-to-right scan: a field name, any [index] parts after it, then '.'
 * before the next name. "lines[0].segments[2].radius" gives "lines", 0, "segments", 2, "radius".
 */
#include "linesim/common/key_path.hpp"

#include <cctype>

namespace linesim {

std::vector<KeyStep> parse_key_path(const std::string& key) {
    std::vector<KeyStep> steps;
    std::size_t i = 0;
    const auto is_name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    while (i < key.size()) {
        std::size_t end = i;
        while (end < key.size() && is_name_char(key[end])) {
            ++end;
        }
        if (end == i) {
            // Positions count from 1; an empty name, a leading '.' or "a..b" ends here.
            throw KeyPathError("expected a field name (letters, digits, _) at position " +
                               std::to_string(i + 1));
        }
        steps.emplace_back(key.substr(i, end - i));
        i = end;
        while (i < key.size() && key[i] == '[') {
            const std::size_t close = key.find(']', i);
            // close - i counts '[' and the digits, so at most 7 digits fit, keeping the index far
            // from overflowing size_t; "[]" fails too.
            if (close == std::string::npos || close == i + 1 || close - i > 8) {
                throw KeyPathError("expected [index] with a number");
            }
            std::size_t index = 0;
            for (std::size_t d = i + 1; d < close; ++d) {
                if (!std::isdigit(static_cast<unsigned char>(key[d]))) {
                    throw KeyPathError("expected [index] with a number");
                }
                index = index * 10 + static_cast<std::size_t>(key[d] - '0');
            }
            steps.emplace_back(index);
            i = close + 1;
        }
        if (i < key.size()) {
            // A trailing '.' is refused, as is any other character after a name or index, such as
            // "a]" or "a b".
            if (key[i] != '.' || i + 1 == key.size()) {
                throw KeyPathError("expected a field name after position " + std::to_string(i));
            }
            ++i;
        }
    }
    if (steps.empty()) {
        throw KeyPathError("expected a field name");
    }
    return steps;
}

}  // namespace linesim
