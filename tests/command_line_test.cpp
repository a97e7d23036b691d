// The command-line front end: scanning, version texts, the usage text and the
// lines printed while the options are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ProgramOptions.h"

namespace gembroke {
namespace {

// These tests call the parser as a program's main would, with an argument array, and compare two
// results: the options it filled in and the text it sent to stdout. scan() produces both for one
// argument list and packs them into this struct, so a test can check a printed line against the
// value stored from the same argument. parseVersion() has a table of its own, because narrowing
// and cutting are easier to see without the scan around them.
struct ScanResult {
    ProgramOptions options;
    std::string printed;
};

ScanResult scan(std::vector<const char*> args)
{
    // Slot 0 of an argv array is the program name, so the arguments under test start at index 1.
    args.insert(args.begin(), "GembrokeConfig.exe");
    ScanResult result;
    testing::internal::CaptureStdout();
    // The check is non-fatal, so the capture is still ended on the next line when parsing fails;
    // gtest allows one stdout capture at a time.
    EXPECT_TRUE(parseCommandLine(result.options, static_cast<int>(args.size()), args.data()));
    result.printed = testing::internal::GetCapturedStdout();
    return result;
}

TEST(ParseVersion, ReadsMajorAndMinorLikeAtoiKeepingLowEightBits)
{
    struct Case {
        const char* text;
        int major;
        int minor;
    };
    // Each part keeps its low eight bits: 258 becomes 2, -1 becomes 255 and -2 becomes 254. The
    // cut comes before the conversion: 299 behind 19 zeros gives 0, where the full number would
    // give 43.
    const Case cases[] = {
        {"2.1", 2, 1},
        {"2.2", 2, 2},
        {"2.1.7", 2, 1},
        {"2.x", 2, 0},
        {"x2.1", 0, 1},
        {"258.0", 2, 0},
        {"2.257", 2, 1},
        {"12.0", 12, 0},
        {" 2. 1", 2, 0},
        {"-1.-2", 255, 254},
        {"+2.+1", 2, 1},
        {"2", 2, 0},
        {"", 0, 0},
        {".", 0, 0},
        {"2.1 9", 2, 1},
        {"2.1x", 2, 1},
        // A part longer than 19 characters keeps only its first 19.
        {"0000000000000000000299.1", 0, 1},
        {"2.00000000000000000019", 2, 1},
        // Digits far beyond 32 bits must neither crash nor misbehave.
        {"99999999999999999999.1", 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FormatVersion v = parseVersion(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
    }
}

TEST(ParseCommandLine, PrintsVersionLinesWithTheirFieldWidths)
{
    const ScanResult r = scan({"-inVersion", "2.0", "-outVersion", "2.2", "-inPath", "X", "-outPath", "Y"});
    EXPECT_EQ(r.printed, "Version in:  2.0\nVersion out: 2.2\n");
    // Designated initializers follow declaration order, so minor is the first member; the
    // positional {1, 2} in ScanCases therefore means version 2.1.
    EXPECT_EQ(r.options.inVersion, (FormatVersion{.minor = 0, .major = 2}));
    EXPECT_EQ(r.options.outVersion, (FormatVersion{.minor = 2, .major = 2}));
    EXPECT_EQ(r.options.inPath, "X");
    EXPECT_EQ(r.options.outPath, "Y");

    // The input line pads the major number to two columns, so 2 gets an extra blank and 12 does
    // not. The output line has no padding, and 258 is printed after narrowing, as 2.
    EXPECT_EQ(scan({"-inVersion", "12.0"}).printed, "Version in: 12.0\n");
    EXPECT_EQ(scan({"-outVersion", "123.45"}).printed, "Version out: 123.45\n");
    EXPECT_EQ(scan({"-inVersion", "258.0"}).printed, "Version in:  2.0\n");
}

TEST(ParseCommandLine, ScanCases)
{
    struct Case {
        std::vector<const char*> args;
        // An empty optional means the option never took a value, which differs from an option
        // given an empty text.
        std::optional<std::string> inPath;
        std::optional<std::string> outPath;
        FormatVersion inVersion;
        std::string printed;
    };
    const Case cases[] = {
        // An option's value is read as an option too.
        {{"-inPath", "-outPath", "Y"}, "-outPath", "Y", {}, ""},
        // Case-sensitive substring search.
        {{"-InPath", "X"}, std::nullopt, std::nullopt, {}, ""},
        {{"--inPath", "X"}, "X", std::nullopt, {}, ""},
        {{"-oldinPath", "X"}, "X", std::nullopt, {}, ""},
        // Repeated options: the last value counts, every version line is printed.
        {{"-inVersion", "2.0", "-inVersion", "2.1"},
         std::nullopt,
         std::nullopt,
         {1, 2},
         "Version in:  2.0\nVersion in:  2.1\n"},
        {{"-inPath", "A", "-inPath", "B"}, "B", std::nullopt, {}, ""},
        // An option without a following argument has no effect.
        {{"-inVersion"}, std::nullopt, std::nullopt, {}, ""},
        {{"-outPath"}, std::nullopt, std::nullopt, {}, ""},
        // Unknown options and stray arguments are ignored.
        {{"-verbose", "stray", "-x"}, std::nullopt, std::nullopt, {}, ""},
        // "help" wins over the other names found in the same argument.
        {{"-helpinPath", "X"}, std::nullopt, std::nullopt, {}, UsageText},
    };
    for (const Case& c : cases) {
        // The arguments are copied into strings because gtest prints a char pointer with its
        // address in front of the text.
        SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const ScanResult r = scan(c.args);
        EXPECT_EQ(r.options.inPath, c.inPath);
        EXPECT_EQ(r.options.outPath, c.outPath);
        EXPECT_EQ(r.options.inVersion, c.inVersion);
        EXPECT_EQ(r.printed, c.printed);
    }
}

TEST(ParseCommandLine, HelpPrintsTheUsageTextAndTheScanGoesOn)
{
    const ScanResult r = scan({"-help", "-inVersion", "2.1"});
    // The usage text ends without a line break, so the version line continues directly on its last
    // line.
    EXPECT_EQ(r.printed, std::string(UsageText) + "Version in:  2.1\n");
    EXPECT_EQ(r.options.inVersion, (FormatVersion{.minor = 1, .major = 2}));
}

TEST(UsageText, IsExactWithTabsAndNoFinalLineBreak)
{
    EXPECT_STREQ(UsageText,
                 "GembrokeConfig.exe [OPTIONS]\n\nDEFINITION\n"
                 "<version>\tvalid version string, \"<major>.<minor>\", f.e. \"2.2\"\n\nOPTIONS\n"
                 "-inVersion <version>\tGembroke input version.\n"
                 "-outVersion <version>\tGembroke output version.\n"
                 "-inPath <filepath>\tAbsolute filepath where further Gembroke was installed.\n"
                 "-outPath <filepath>\tAbsolute filepath where current Gembroke is installed.\n"
                 "-help\t\t\tDisplays this usage information.");
    // A default-constructed object already carries the text, with no scan having run.
    EXPECT_EQ(ProgramOptions{}.usage, UsageText);
}

}  // namespace
}  // namespace gembroke
