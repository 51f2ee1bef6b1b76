/*
 * Escapes control bytes and cuts long text for one-line error messages.
 */
#include "sim/field_error.hpp"

namespace sim {

std::string printable(const std::string& text, std::size_t max_chars) {
    std::string out;
    std::size_t shown = 0;
    for (const char ch : text) {
        // Checked before each character, so text of exactly max_chars is never cut, and the note
        // gives the whole text's size.
        if (shown == max_chars) {
            out += "... (" + std::to_string(text.size()) + " bytes)";
            break;
        }
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
        ++shown;
    }
    return out;
}

}  // namespace sim
