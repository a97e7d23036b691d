/*
 * Turns the command line into a filled ProgramOptions. parseCommandLine walks the arguments once,
 * keeps track of the option still waiting for its value, and hands version values to parseVersion,
 * which reads each side of the dot through versionPart. An option that is not given leaves its
 * field untouched, so with a fresh ProgramOptions the caller sees version 0.0 or an empty path.
 */
#include "app/ProgramOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "store/CallerTexts.h"
#include "text/LeadingNumber.h"

namespace gembroke {

const char* const UsageText = callerText::Usage;

namespace {

// Counts raw characters, so leading blanks and zeros use up the limit just as significant digits
// do.
constexpr std::size_t MaxVersionPart = 19;

std::uint8_t versionPart(const char* begin, const char* end)
{
    // Only the low 8 bits are kept, so the wrapping reading gives atoi's
    // answer without its undefined behaviour on overflow.
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(end - begin), MaxVersionPart);
    // "258" is read as 258 and stored as 2.
    return static_cast<std::uint8_t>(leadingNumber(std::string_view(begin, length)) & 0xFFu);
}

enum Mark { InVersion, OutVersion, InPath, OutPath, MarkCount };

}  // namespace

FormatVersion parseVersion(const char* text)
{
    FormatVersion version;
    const char* dot = std::strchr(text, '.');
    const char* majorEnd = dot ? dot : text + std::strlen(text);
    version.major = versionPart(text, majorEnd);
    if (dot) {
        const char* minorBegin = dot + 1;
        // The minor part ends at the first blank, so "2.1 x" gives minor 1.
        const char* space = std::strchr(minorBegin, ' ');
        version.minor = versionPart(minorBegin, space ? space : minorBegin + std::strlen(minorBegin));
    }
    return version;
}

bool parseCommandLine(ProgramOptions& options, int argc, const char* const* argv)
{
    // At most one mark is set at a time: an argument sets no more than one, and the next argument
    // clears it. A mark still set after the last argument is dropped, so a trailing option without
    // a value changes nothing.
    bool pending[MarkCount] = {};
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // Value step: the argument after an option is that option's value,
        // even when it looks like an option itself.
        for (int mark = 0; mark < MarkCount; ++mark) {
            if (!pending[mark]) continue;
            pending[mark] = false;
            switch (mark) {
            case InVersion:
                options.inVersion = parseVersion(arg);
                printOut(callerText::VersionIn, options.inVersion.major, options.inVersion.minor);
                break;
            case OutVersion:
                options.outVersion = parseVersion(arg);
                printOut(callerText::VersionOut, options.outVersion.major, options.outVersion.minor);
                break;
            case InPath:
                options.inPath = arg;
                break;
            case OutPath:
                options.outPath = arg;
                break;
            default:
                break;
            }
            break;
        }
        // Option step, also for an argument just taken as a value.
        if (arg[0] != '-') continue;
        // The option text may stand anywhere in the argument and the first match wins, so the
        // order of these tests decides when an argument contains several option texts.
        if (std::strstr(arg, callerText::HelpOption)) {
            platform::writeReportLine(options.usage);
        } else if (std::strstr(arg, callerText::InVersionOption)) {
            pending[InVersion] = true;
        } else if (std::strstr(arg, callerText::OutVersionOption)) {
            pending[OutVersion] = true;
        } else if (std::strstr(arg, callerText::InPathOption)) {
            pending[InPath] = true;
        } else if (std::strstr(arg, callerText::OutPathOption)) {
            pending[OutPath] = true;
        }
    }
    return true;
}

}  // namespace gembroke
