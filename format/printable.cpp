/*
 * Copies text byte by byte, replacing control bytes with visible escapes; bytes from 0x80 up pass
 * unchanged.
 */
#include "format/printable.h"

#include <cstdio>

namespace qv {

std::string printable(std::string_view text, Backslashes backslashes) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass the b < 0x20 test
        // below.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' && backslashes == Backslashes::escaped) {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace qv
