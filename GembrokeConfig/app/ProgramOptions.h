// Command-line front end: options and version texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gembroke {

// A configuration format version, written "<major>.<minor>". The fields keep
// the stored order (minor first); build one with designated initialisers,
// since {0, 2} would read as "0.2" and means 2.0.
struct FormatVersion {
    std::uint8_t minor = 0;
    std::uint8_t major = 0;

    friend bool operator==(const FormatVersion&, const FormatVersion&) = default;
};

extern const char* const UsageText;

struct ProgramOptions {
    const char* usage = UsageText;
    FormatVersion inVersion;
    FormatVersion outVersion;
    std::optional<std::string> inPath;
    std::optional<std::string> outPath;
};

// "2.1" -> 2.1. Each part is read like atoi and keeps its low 8 bits; a text
// without '.' has minor 0; a part longer than 19 characters is cut to 19.
FormatVersion parseVersion(const char* text);

// Scans every argument (the program name included), printing the version
// lines as versions are read and the usage text for "-help". Never fails.
bool parseCommandLine(ProgramOptions& options, int argc, const char* const* argv);

}  // namespace gembroke
