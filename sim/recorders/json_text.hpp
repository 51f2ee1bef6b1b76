// JSON text for the run's files: numbers in the shortest form that reads back to the same
// double (NaN and infinities as null), strings escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Appends `v` in the shortest decimal form that round-trips; null when not finite.
void append_json_number(std::string& out, double v);

// Appends `s` as a JSON string: quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, std::string_view s);

// Appends `n` bytes as base64 (with padding, no quotes).
void append_base64(std::string& out, const std::uint8_t* data, std::size_t n);

}  // namespace sim
