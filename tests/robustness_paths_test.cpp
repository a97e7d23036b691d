// Paths: control characters, long names and deep folders, and paths
// relative to the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/MachineConditions.h"
#include "support/RobustnessCases.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // --- control characters in paths are shown escaped, so that no path
        // can print a line of its own
        {.name = "LineBreakInTheOutputPath",
         .runs = Runs::OnPosix,  // Windows allows no control characters in names
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::create_directories(dir / "new\nERROR: forged\tline");
                 writeFile(dir / "new\nERROR: forged\tline" / "Gembroke.ini", readFile(Fixtures / "current-2.2.ini"));
             },
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath",
                  "@DIR@/new\nERROR: forged\tline"},
         .output = Versions21 + "INFO: Backup file created: @DIR@/new\\nERROR: forged\\tline/Gembroke_2_1.ini\n" +
                   "Wrote configuration file to: @DIR@/new\\nERROR: forged\\tline/Gembroke.ini\n" + resultCode(0),
         .written = {"new\nERROR: forged\tline/Gembroke.ini", "new\nERROR: forged\tline/Gembroke_2_1.ini"}},
        {.name = "ControlCharactersInAMissingInputPath",
         // Windows takes no control characters in names and says so
         // (win32_in_use_test.cpp).
         .runs = Runs::OnPosix,
         .prepare = currentAndBackup,
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old\x01\x1b[2J\r", "-outPath",
                  "@DIR@/new"},
         .output = Versions21 + "ERROR: Cannot read the configuration file '@DIR@/old\\x01\\x1b[2J\\r/Gembroke.ini': " +
                   (BuiltForWindows ? "Invalid name" : NoSuchFile) +
                   "\nERROR: Couldn't read input file '@DIR@/old\\x01\\x1b[2J\\r/Gembroke.ini'! Maybe not exists.\n" +
                   resultCode(2),
         .resultCode = 2},
        // --- long paths: the temporary names are short and of one length
        {.name = "LongFileName",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::create_directories(dir / "long");
                 writeFile(dir / "long" / (std::string(241, 'g') + ".ini"), readFile(Fixtures / "current-2.2.ini"));
             },
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath",
                  "@DIR@/long/" + std::string(241, 'g') + ".ini"},
         .output = Versions21 + "INFO: Backup file created: @DIR@/long/" + std::string(241, 'g') + "_2_1.ini\n" +
                   "Wrote configuration file to: @DIR@/long/" + std::string(241, 'g') + ".ini\n" + resultCode(0),
         .written = {"long/" + std::string(241, 'g') + ".ini", "long/" + std::string(241, 'g') + "_2_1.ini"}},
        {.name = "LongFolderPath",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 const fs::path deep = deepFolder(dir);
                 fs::create_directories(deep);
                 writeFile(deep / "Gembroke.ini", readFile(Fixtures / "current-2.2.ini"));
             },
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath", "@DEEP@"},
         .output = Versions21 + "INFO: Backup file created: @DEEP@/Gembroke_2_1.ini\n" +
                   "Wrote configuration file to: @DEEP@/Gembroke.ini\n" + resultCode(0),
         .written = {"@DEEP@/Gembroke.ini", "@DEEP@/Gembroke_2_1.ini"}},
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(Paths, Robustness, testing::ValuesIn(cases()), caseName);

// Paths as a user types them in a shell: relative to the current folder. The
// run takes the folder's lock for the target and must find it again, however
// the backup beside it is spelled, instead of waiting for itself.
TEST(RelativePaths, ConvertIntoAnExistingTargetAndBackItUpBesideIt)
{
    TempDir work("gembroke-relative-");
    earlierAndCurrent(work.path(), earlierInput());
    const std::string before = readFile(work / "new" / "Gembroke.ini");
    const fs::path previous = fs::current_path();
    fs::current_path(work.path());
    const ProgramRun run =
        runProgram({"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "./old", "-outPath", "./new"});
    fs::current_path(previous);

    const std::string separator(1, platform::pathSeparator());
    EXPECT_EQ(run.output, consoleText(Versions21 + "INFO: Backup file created: ./new" + separator +
                                      "Gembroke_2_1.ini\nWrote configuration file to: ./new" + separator +
                                      "Gembroke.ini\n" + resultCode(0)));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readFile(work / "new" / "Gembroke_2_1.ini"), before);
    EXPECT_NE(readFile(work / "new" / "Gembroke.ini"), before);
}

}  // namespace
}  // namespace gembroke::test
