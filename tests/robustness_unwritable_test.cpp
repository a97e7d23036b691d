// Targets and folders that may not be written: read-only files, read-only
// and missing folders.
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

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // --- read-only files are not replaced, as Windows does not write them
        targetRefused(
            "ReadOnlyTarget", Runs::Everywhere,
            [](const fs::path& dir) {
                readyToConvert(dir);
                fs::permissions(dir / "new" / "Gembroke.ini",
                                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::remove);
            },
            "ERROR: The configuration file '@DIR@/new/Gembroke.ini' is read-only\n"),
        // A first run makes the recording folder only once the target has
        // passed its checks: a refused run leaves no folder behind either.
        [] {
            Case c = targetRefused(
                "FirstRunIntoAReadOnlyTarget", Runs::Everywhere,
                [](const fs::path& dir) {
                    earlierAndCurrent(dir, replaceAll(earlierInput(), "nFirstRunn=0", "nFirstRunn=1"));
                    fs::permissions(dir / "new" / "Gembroke.ini",
                                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                },
                "ERROR: The configuration file '@DIR@/new/Gembroke.ini' is read-only\n");
            // The run's documents folder sits beside the work folder.
            c.check = [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir.parent_path() / "Documents")); };
            return c;
        }(),
        mirrorRefused(
            "ReadOnlyMirror", Runs::OnPosix,
            [](const fs::path& dir) {
                readyToConvert(dir);
                writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
                fs::permissions(dir / "HKEY_CURRENT_USER.reg",
                                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::remove);
            },
            "ERROR: The registry mirror '@DIR@/HKEY_CURRENT_USER.reg' is read-only\n"),
        // --- the output cannot be written
        {.name = "OutputFolderMissing",
         .prepare = readyToConvert,
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath", "@DIR@/absent"},
         .output = Versions21 +
                   "ERROR: The folder of the configuration file '@DIR@/absent/Gembroke.ini' does not exist\n" +
                   "ERROR: Couldn't write configuration file '@DIR@/absent/Gembroke.ini'!\n" + resultCode(2),
         .resultCode = 2},
        backupRefused(
            "OutputFolderReadOnly", Runs::AsUnprivilegedUser,
            [](const fs::path& dir) {
                readyToConvert(dir);
                // The file itself may be written: the folder is what refuses.
                fs::permissions(dir / "new" / "Gembroke.ini", fs::perms::group_write | fs::perms::others_write,
                                fs::perm_options::add);
                fs::permissions(dir / "new", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
            },
            "ERROR: Could not create a temporary file in '@DIR@/new': Permission denied\n"),
        withEnvironment(
            mirrorRefused(
                "MirrorInAReadOnlyFolder", Runs::AsUnprivilegedUser,
                [](const fs::path& dir) {
                    readyToConvert(dir);
                    fs::create_directories(dir / "locked");
                    writeFile(dir / "locked" / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
                    // The file itself may be written: the folder is what refuses.
                    fs::permissions(dir / "locked" / "HKEY_CURRENT_USER.reg",
                                    fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
                    fs::permissions(dir / "locked",
                                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                },
                "ERROR: Could not create a temporary file in '@DIR@/locked': Permission denied\n"),
            {{"GEMBROKE_REGISTRY", "@DIR@/locked/HKEY_CURRENT_USER.reg"}}),
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(Unwritable, Robustness, testing::ValuesIn(cases()), caseName);

}  // namespace
}  // namespace gembroke::test
