/*
 * Replaces control characters with visible escapes in one pass over the bytes, so the result can
 * be longer than the input.
 */
#include "text/Printable.h"

#include "text/TextScan.h"

namespace gembroke {

std::string printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the test
        // below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            shown += scan::HexDigits[byte >> 4];
            shown += scan::HexDigits[byte & 0x0F];
        }
    }
    return shown;
}

}  // namespace gembroke
