// Paths to a world field as settings name them: `noise.seed`, `camera.pitch`,
// `lines[0].segments[2].radius`. One reader for `--set`, sweep settings and their checks.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace linesim {

// A key path that is not one; what() says what was expected where (without the key itself).
class KeyPathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using KeyStep = std::variant<std::string, std::size_t>;  // a mapping key or a sequence index

// The steps of a key path: field names (letters, digits, _) joined by '.', each followed by
// any number of [index]. Throws KeyPathError.
std::vector<KeyStep> parse_key_path(const std::string& key);

}  // namespace linesim
