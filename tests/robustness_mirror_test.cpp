// The registry mirror as input and output: missing, empty of the
// configuration, damaged, or kept line for line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/MachineConditions.h"
#include "support/RobustnessCases.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

// Runs conversions against the mirror file HKEY_CURRENT_USER.reg, first as a source without a
// usable configuration, then as a file saved in place, and last as a damaged one. Refused rows end
// with code 2 and list nothing under written. The damaged fixture is tried as input, in the
// default pass and as output, and the same message is expected each time. The row about comments
// and line ends adds a check of the saved text, since the console output cannot show what became
// of untouched lines.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // --- a mirror that holds no configuration, and one kept line for line
        {.name = "NoMirrorAsInput",
         .prepare = readyToConvert,
         .args = From20,
         .output = Versions20 + NoConfigurationInTheMirror + resultCode(2),
         .resultCode = 2},
        {.name = "MirrorWithoutTheConfigurationAsInput",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 // The configuration's own key is present but empty, and the one value sits in its
                 // subkey Other. A reader that matched keys by their beginning, or took values
                 // from subkeys, would wrongly find a configuration here.
                 writeFile(dir / "HKEY_CURRENT_USER.reg",
                           "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini]\r\n"
                           "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\\Other]\r\n"
                           "\"nChConfigNum\"=\"4\"\r\n\r\n");
             },
         .args = From20,
         .output = Versions20 + NoConfigurationInTheMirror + resultCode(2),
         .resultCode = 2},
        {.name = "NoArgumentsWithAConfiguration",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 // Without arguments both versions count as 0.0. The run warns, still writes the
                 // mirror, and ends with code 1 rather than 0 or 2.
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
             },
         .output = "WARNING: Unsupported conversation from 0.0 to 0.0! Default conversation is used instead.\n" +
                   MirrorWritten + resultCode(1),
         .resultCode = 1,
         .written = {"HKEY_CURRENT_USER.reg"}},
        // A 2.0 conversion into the mirror keeps every line of the keys it
        // does not touch, comments included, and the file's LF line ends.
        {.name = "MirrorSavedWithItsCommentsAndLineEnds",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 const std::string configuration = readFile(Fixtures / "registry-2.0.reg");
                 // The fixture is cut at its first NORVAK key and MirrorCommentedKey takes the
                 // place of what came before. If that key were missing, find would give npos and
                 // substr would throw, so a changed fixture cannot go unnoticed. The line ends are
                 // replaced after joining, so that the whole file has LF.
                 writeFile(dir / "HKEY_CURRENT_USER.reg",
                           replaceAll(MirrorCommentedKey + configuration.substr(configuration.find(
                                                               "[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK")),
                                      "\r\n", "\n"));
             },
         .args = {"-inVersion", "2.0", "-outVersion", "2.2"},
         .output = Versions20 + MirrorWritten + resultCode(0),
         .written = {"HKEY_CURRENT_USER.reg"},
         .check =
             [](const fs::path& dir) {
                 const std::string saved = readFile(dir / "HKEY_CURRENT_USER.reg");
                 // The commented key must come back byte for byte at the head of the file, not
                 // just somewhere in it.
                 EXPECT_TRUE(saved.starts_with(MirrorCommentedKey)) << saved;
                 EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
                 // The pattern ends in LF right after the closing quote, so the value must be
                 // exactly 0 and its line must not end in CR LF.
                 EXPECT_NE(saved.find("\"nCurRecDrive\"=\"0\"\n"), std::string::npos) << saved;
             }},
        // --- a damaged mirror
        {.name = "DamagedMirrorAsInput",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-damaged.reg"));
             },
         .args = From20,
         .output = Versions20 + MirrorDamaged + resultCode(2),
         .resultCode = 2},
        {.name = "DamagedMirrorInTheDefaultPass",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 // No ini files are laid out, because this pass works on the mirror alone.
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-damaged.reg"));
             },
         .args = DefaultPassOnTheMirror,
         .output = Versions22 + MirrorDamaged + resultCode(2),
         .resultCode = 2},
        mirrorRefused(
            "DamagedMirrorAsOutput", Runs::OnPosix,
            [](const fs::path& dir) {
                readyToConvert(dir);
                // Here the ini input is sound and the damaged mirror is the target. The run has to
                // read the mirror before saving, as it keeps the lines it does not change, and so
                // must stop instead of writing over it.
                writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-damaged.reg"));
            },
            MirrorDamaged),
    };
    return all;
}

// The prefix Mirror keeps these tests apart from the other instantiations of Robustness. The
// unnamed namespace does the same for cases(), a name that the tests of paths use too.
INSTANTIATE_TEST_SUITE_P(Mirror, Robustness, testing::ValuesIn(cases()), caseName);

}  // namespace
}  // namespace gembroke::test
