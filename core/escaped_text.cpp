/*
 * Builds a new string byte by byte, so multi-byte characters come out as one escape per byte.
 */
#include "core/escaped_text.h"

std::string escaped_text(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and index digits out of
        // bounds.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            // High four bits first: byte 0x1b gives 1, then b.
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}
