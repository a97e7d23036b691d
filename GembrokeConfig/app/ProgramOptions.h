// Command-line front end: options, version texts and the program driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gembroke {

// A configuration format version, written "<major>.<minor>".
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

// The whole program: returns the result code (0 converted, 1 unsupported pair
// and default pass done, 2 the run failed).
int runProgram(int argc, const char* const* argv);

}  // namespace gembroke
