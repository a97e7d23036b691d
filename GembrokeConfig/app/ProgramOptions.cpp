#include "app/ProgramOptions.h"

#include "codec/LeadingNumber.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "conversion/ConverterWrapper.h"
#include "conversion/From20To22Converter.h"

namespace gembroke {

const char* const UsageText =
    "GembrokeConfig.exe [OPTIONS]\n"
    "\n"
    "DEFINITION\n"
    "<version>\tvalid version string, \"<major>.<minor>\", f.e. \"2.2\"\n"
    "\n"
    "OPTIONS\n"
    "-inVersion <version>\tGembroke input version.\n"
    "-outVersion <version>\tGembroke output version.\n"
    "-inPath <filepath>\tAbsolute filepath where further Gembroke was installed.\n"
    "-outPath <filepath>\tAbsolute filepath where current Gembroke is installed.\n"
    "-help\t\t\tDisplays this usage information.";

namespace {

constexpr std::size_t MaxVersionPart = 19;

std::uint8_t versionPart(const char* begin, const char* end)
{
    // Only the low 8 bits are kept, so the wrapping reading gives atoi's
    // answer without its undefined behaviour on overflow.
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(end - begin), MaxVersionPart);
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
        const char* space = std::strchr(minorBegin, ' ');
        version.minor = versionPart(minorBegin, space ? space : minorBegin + std::strlen(minorBegin));
    }
    return version;
}

bool parseCommandLine(ProgramOptions& options, int argc, const char* const* argv)
{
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
                std::printf("Version in: %2u.%u\n", options.inVersion.major, options.inVersion.minor);
                break;
            case OutVersion:
                options.outVersion = parseVersion(arg);
                std::printf("Version out: %1u.%u\n", options.outVersion.major, options.outVersion.minor);
                break;
            case InPath: options.inPath = arg; break;
            case OutPath: options.outPath = arg; break;
            default: break;
            }
            break;
        }
        // Option step, also for an argument just taken as a value.
        if (arg[0] != '-') continue;
        if (std::strstr(arg, "help")) {
            std::fputs(options.usage, stdout);
        } else if (std::strstr(arg, "inVersion")) {
            pending[InVersion] = true;
        } else if (std::strstr(arg, "outVersion")) {
            pending[OutVersion] = true;
        } else if (std::strstr(arg, "inPath")) {
            pending[InPath] = true;
        } else if (std::strstr(arg, "outPath")) {
            pending[OutPath] = true;
        }
    }
    return true;
}

int runProgram(int argc, const char* const* argv)
{
    ProgramOptions options;
    parseCommandLine(options, argc, argv);

    const FormatVersion v20{0, 2}, v21{1, 2}, v22{2, 2};
    std::unique_ptr<Converter> converter;
    int result = 0;
    if (options.inVersion == v20 && options.outVersion == v22) {
        converter = std::make_unique<From20To22Converter>();
    } else if (options.inVersion == v21 && options.outVersion == v22) {
        converter = std::make_unique<From21To22Converter>();
    } else {
        std::printf("WARNING: Unsupported conversation from %u.%u to %u.%u!"
                    " Default conversation is used instead.\n",
                    options.inVersion.major, options.inVersion.minor, options.outVersion.major,
                    options.outVersion.minor);
        converter = std::make_unique<DefaultConverter>();
        result = 1;
    }

    if (options.inPath) resolveConfigPath(options.inPath->c_str(), *converter, Converter::PathKind::Input);
    if (options.outPath) resolveConfigPath(options.outPath->c_str(), *converter, Converter::PathKind::Output);

    if (!converter->run()) result = 2;
    converter.reset();

    std::printf("Result Code: %d\n", result);
    std::fflush(stdout);
    return result;
}

}  // namespace gembroke
