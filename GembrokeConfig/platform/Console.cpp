/*
 * Formats each report line in a stack buffer, or in a string when too long, and passes it on in
 * one call.
 */
#include "platform/Console.h"

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace gembroke {

void printOut(const char* format, ...)
{
    // Formatting uses up `arguments`, so a second pass needs the copy made beforehand.
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof line) {
        platform::writeReportLine(std::string_view(line, static_cast<std::size_t>(length)));
    } else if (length >= 0) {
        // Reached from 512 characters up, since the terminating NUL needs the buffer's last byte.
        std::string longer(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(longer.data(), longer.size() + 1, format, again);
        platform::writeReportLine(longer);
    }
    va_end(again);
}

}  // namespace gembroke
