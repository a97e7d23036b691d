// Inputs that cannot be read, that hold no configuration, and odd ones that
// still read: what each run prints and returns, and that it loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgramOptions.h"
#include "support/MachineConditions.h"
#include "support/RobustnessCases.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

// Builds the first of two case tables that are joined into one list and run by the Robustness
// suite. A case pairs the folder a run starts from with its arguments, and with the output, result
// code and written files expected afterwards. This table holds runs that find no configuration to
// convert, next to their counterpart: a lone [EMAP16] section, which is enough to convert. The
// second table holds malformed or unusual text that must still convert, and checks the values that
// come out.
const std::vector<Case>& refusedInputs()
{
    // Designated initializers must follow the order in which Case declares its members: .name,
    // .runs, .prepare, .args, .output, .resultCode, .written, .check. A member left out takes its
    // default.
    static const std::vector<Case> all = {
        // --- the input cannot be read
        inputRefused("MissingInputFile", Runs::Everywhere, currentAndBackup, InputMissing(NoSuchFile)),
        inputRefused(
            "UnreadableInput", Runs::AsUnprivilegedUser,
            [](const fs::path& dir) {
                // The input has to be written before its mode is cleared, since the unprivileged
                // user of this case could not open it for writing afterwards.
                earlierCurrentAndBackup(dir, earlierInput());
                // Clearing every mode bit makes the open fail with the expected "Permission
                // denied". Root is not held back by mode bits, so the case is limited to an
                // unprivileged user.
                fs::permissions(dir / "old" / "Gembroke.ini", fs::perms::none);
            },
            InputMissing("Permission denied")),
        // --- inputs that hold no configuration: converted, they would
        // replace the target with one of defaults (no channels, one account)
        inputRefused(
            "InputWithOtherProgramsSectionsOnly", Runs::Everywhere,
            [](const fs::path& dir) {
                // Each section name is a near miss: [settings] has an extra letter, [Channel1]
                // lacks the zero of [Channel01], and [Emap17] is one past the [EMAP16] accepted
                // below. If one of them were recognised, the run would convert instead of
                // refusing. nChConfigNum=4 does not count, because its section is not [setting].
                earlierAndCurrent(dir,
                                  "; Gembroke\r\n[settings]\r\nnChConfigNum=4\r\n[Channel1]\r\n"
                                  "chname=Door\r\n[Channel65]\r\n[Emap17]\r\n");
            },
            NoConfigurationIn("old/Gembroke.ini")),
        inputRefused(
            "EmptyInputFile", Runs::Everywhere, [](const fs::path& dir) { earlierAndCurrent(dir, ""); },
            NoConfigurationIn("old/Gembroke.ini")),
        // One section is enough, even without keys: the rest are defaults.
        {.name = "AnEmapSectionAloneIsAConfiguration",
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, "[EMAP16]\r\n"); },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup},
        // An unset variable in a script: "-inPath $OLD" with OLD empty.
        {.name = "EmptyInputPathAndNoMirror",
         .prepare = readyToConvert,
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "", "-outPath", "@DIR@/new"},
         .output = Versions21 + NoConfigurationInTheMirror + resultCode(2),
         .resultCode = 2},
        // "-help" alone: the default pass finds nothing to convert.
        {.name = "HelpAloneWithoutAConfiguration",
         .args = {"-help"},
         .output = std::string(UsageText) +
                   "WARNING: Unsupported conversation from 0.0 to 0.0! Default conversation is used instead.\n" +
                   NoConfigurationInTheMirror + resultCode(2),
         .resultCode = 2},
    };
    return all;
}

// Cases whose input is damaged or unusual but still converts. Most give the input text and the
// values expected per section; the in-place case is spelled out because its arguments, messages
// and result code differ.
const std::vector<Case>& oddInputs()
{
    static const std::vector<Case> all = {
        // --- inputs that read, however odd
        convertsCleanly("NulBytesEndTheValue",
                        []() -> std::string {
                            // A std::string made directly from this literal would stop at the
                            // first \0 and lose the remaining lines. The character after \0 must
                            // not be an octal digit, or it would join the escape.
                            return withNuls(
                                "[setting]\r\nnXWidthWnd=1280\0 left over\r\nnChConfigNum=1\r\n"
                                "nFirstRunn=0\r\n[Channel01]\r\nchname=Front\0door\r\n");
                        },
                        {{"setting", {{"nXWidthWnd", "1280"}}}, {"Channel01", {{"chname", "Front"}}}}),
        convertsCleanly(
            "NoFinalLineBreak",
            []() -> std::string { return "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\nnXWidthWnd=1280"; },
            {{"setting", {{"nXWidthWnd", "1280"}}}}),
        {.name = "NoFinalLineBreakEditedInPlace",
         .prepare =
             [](const fs::path& dir) {
                 // The input is also the target here, so cur holds the one configuration, while
                 // new receives only its backup.
                 fs::create_directories(dir / "cur");
                 fs::create_directories(dir / "new");
                 // The text stops right after 1280 and has no version keys, so the run has to add
                 // them behind an unfinished line.
                 writeFile(dir / "cur" / "Gembroke.ini", "[setting]\r\nnFirstRunn=0\r\nnXWidthWnd=1280");
             },
         .args = DefaultPassInPlace,
         .output = Versions22 + "INFO: Backup file created: @DIR@/new/Gembroke_2_2.ini\n" +
                   "Wrote configuration file to: @DIR@/cur/Gembroke.ini\n" + resultCode(1),
         .resultCode = 1,
         .written = {"cur/Gembroke.ini", "new/Gembroke_2_2.ini"},
         .check =
             [](const fs::path& dir) {
                 // Had the added keys been glued to the last line, nXWidthWnd would not read back
                 // as plain 1280.
                 expectValues(dir / "cur" / "Gembroke.ini", "setting",
                              {{"nXWidthWnd", "1280"}, {"minorVersion", "2"}, {"majorVersion", "2"}});
             }},
        convertsCleanly(
            "CarriageReturnLineEnds",
            []() -> std::string {
                // There is no \n at all. A reader that splits only on \n would see a single line
                // and find neither the keys nor [Channel01].
                return "[setting]\rnXWidthWnd=1280\rnChConfigNum=1\rnFirstRunn=0\r"
                       "[Channel01]\rchname=Door\r";
            },
            {{"setting", {{"nXWidthWnd", "1280"}, {"nChConfigNum", "1"}}}, {"Channel01", {{"chname", "Door"}}}}),
        convertsCleanly("DuplicateSectionsAndKeysFirstWins",
                        []() -> std::string {
                            // Names match whatever their case, so [SETTING] and [channel01] are
                            // repeats and are skipped whole, not merged. That is why nYHeightWnd
                            // is expected as 600 rather than 768 and netipaddr as empty, although
                            // the first sections lack both keys.
                            return "[setting]\r\nnXWidthWnd=1280\r\nnXWidthWnd=1600\r\nnChConfigNum=1\r\n"
                                   "nFirstRunn=0\r\n[Channel01]\r\nchname=First\r\n[SETTING]\r\n"
                                   "nYHeightWnd=768\r\n[channel01]\r\nchname=Second\r\nnetipaddr=10.0.0.9\r\n";
                        },
                        {{"setting", {{"nXWidthWnd", "1280"}, {"nYHeightWnd", "600"}}},
                         {"Channel01", {{"chname", "First"}, {"netipaddr", ""}}}}),
        convertsCleanly("ValuesFarLongerThanTheirFieldsAreCut",
                        []() -> std::string {
                            // The 200, 1000 and 300 characters are cut to 30, 187 and 31. The
                            // sections and keys after an overlong line must still be found, as
                            // chname after RecPath01 shows.
                            return "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\ndyndnsDomain=" +
                                   std::string(200, 'd') + "\r\nRecPath01=" + std::string(1000, 'r') +
                                   "\r\n[Channel01]\r\nchname=" + std::string(300, 'c') + "\r\n";
                        },
                        {{"setting", {{"dyndnsDomain", std::string(30, 'd')}, {"RecPath01", std::string(187, 'r')}}},
                         {"Channel01", {{"chname", std::string(31, 'c')}}}}),
        convertsCleanly(
            "NumbersBeyond32BitsWrap",
            []() -> std::string {
                // 2^32+1, 2^32+1280, -(2^32-768), 2^32+65616 (65616 is 80 in 16 bits).
                return "[setting]\r\nnChConfigNum=4294967297\r\nnFirstRunn=0\r\n"
                       "nXWidthWnd=4294968576\r\nnYHeightWnd=-4294966528\r\n"
                       "nWebServerPort=4295032912\r\n";
            },
            {{"setting",
              {{"nChConfigNum", "1"}, {"nXWidthWnd", "1280"}, {"nYHeightWnd", "768"}, {"nWebServerPort", "80"}}}}),
    };
    return all;
}

// Both tables share one list, so a case name may not be repeated across them: googletest requires
// unique parameter names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, Robustness, testing::ValuesIn(joined(refusedInputs(), oddInputs())), caseName);

}  // namespace
}  // namespace gembroke::test
