// Writing one output file whole, with every error seen (open, write, close).
#pragma once

#include <string>
#include <string_view>

namespace sim {

// Writes `content` to `path`, replacing it. Returns false and sets `error` to the reason when
// any part failed.
bool write_output_file(const std::string& path, std::string_view content, std::string& error);

}  // namespace sim
