// The report lines and option names that installers and scripts already
// match on, exactly as the program has always had them. Several look like
// slips ("conversation" for conversion, "Maybe not exists", "tar=" for the
// target, the uneven widths of the two version lines, options found anywhere
// inside an argument) and are kept on purpose: a caller that nobody here can
// see breaks when one of them changes. Do not correct them.
#pragma once

namespace gembroke::callerText {

// The usage text, eleven lines, with no line break after the last.
inline constexpr char Usage[] =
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

// "%2u": the input line has one blank more before a one-digit major than
// the output line, which has "%1u".
inline constexpr char VersionIn[] = "Version in: %2u.%u\n";
inline constexpr char VersionOut[] = "Version out: %1u.%u\n";

inline constexpr char UnsupportedPair[] =
    "WARNING: Unsupported conversation from %u.%u to %u.%u! Default conversation is used instead.\n";

inline constexpr char ResultCodeLine[] = "Result Code: %d\n";

inline constexpr char InputMissing[] = "ERROR: Couldn't read input file '%s'! Maybe not exists.\n";

inline constexpr char BackupFailed[] = "ERROR: Could not create backup file! (src=\"%s\" tar=\"%s\")\n";

// Each option is recognised wherever its name stands inside an argument that
// starts with '-': "-help", "--help" and "-inPathX" all count, and the first
// name found, in the order below, decides.
inline constexpr const char* HelpOption = "help";
inline constexpr const char* InVersionOption = "inVersion";
inline constexpr const char* OutVersionOption = "outVersion";
inline constexpr const char* InPathOption = "inPath";
inline constexpr const char* OutPathOption = "outPath";

}  // namespace gembroke::callerText
