/*
 * Escapes control characters in outside text, and formats a report line completely before giving
 * it to the platform in a single call. Formatting escapes nothing, so a caller has to pass outside
 * text through printable itself.
 */
#include "store/ConsoleText.h"

#include <cstdarg>

#include "platform/Platform.h"

namespace gembroke {

std::string printable(std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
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
            // Two digits, high half first: byte 0x1B becomes "\x1b".
            shown += "\\x";
            shown += Hex[byte >> 4];
            shown += Hex[byte & 0x0F];
        }
    }
    return shown;
}

void printOut(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    // The first vsnprintf uses up its argument list, so the second pass for a longer line needs a
    // copy taken beforehand.
    std::va_list again;
    va_copy(again, arguments);
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The NUL needs a byte too: 511 characters fit, 512 take the longer path.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line) {
        platform::writeReportLine(std::string_view(line, static_cast<std::size_t>(length)));
    } else if (length >= 0) {
        std::string longer(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(longer.data(), longer.size() + 1, format, again);
        platform::writeReportLine(longer);
    }
    va_end(again);
}

}  // namespace gembroke
