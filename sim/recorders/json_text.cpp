/*
 * Appends JSON fragments and base64 text to a caller's string, never clearing what it already
 * holds.
 */
#include "sim/recorders/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim {

void append_json_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    // std::to_chars with no format argument writes the shortest text that parses back to the same
    // double; 32 bytes hold the longest such form, e.g. -1.2345678901234567e-308.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += '"';
}

void append_base64(std::string& out, const std::uint8_t* data, std::size_t n) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Every 3 bytes become 4 characters, and a final 1 or 2 bytes still take 4 with padding: 5
    // bytes need 8.
    out.reserve(out.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < n) {
        // With one byte left, two characters and "==" follow; with two left, three characters and
        // one "=".
        const std::uint32_t v = data[i] << 16 | (i + 1 < n ? data[i + 1] << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace sim
