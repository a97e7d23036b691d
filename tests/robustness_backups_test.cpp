// Backups: an earlier one is never written over, and the target is never
// replaced without a copy of it.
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

const std::vector<Case>& numberedBackups()
{
    static const std::vector<Case> all = {
        // --- the backup: an earlier one is never written over, and the
        // target is never replaced without a copy of it
        {.name = "BackupNameTakenByAFolder",
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::create_directories(dir / "new" / "Gembroke_2_1.ini");
                 writeFile(dir / "new" / "Gembroke_2_1.ini" / "notes.txt", "kept");
             },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"},
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
             }},
        {.name = "ExistingBackupIsKept",
         .prepare = [](const fs::path& dir) { earlierCurrentAndBackup(dir, earlierInput()); },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"}},
        {.name = "ThirdBackupGetsTheNextNumber",
         .prepare =
             [](const fs::path& dir) {
                 earlierCurrentAndBackup(dir, earlierInput());
                 writeFile(dir / "new" / "Gembroke_2_1-2.ini", "[setting]\r\nnChConfigNum=2\r\n");
             },
         .args = From21,
         .output = Versions21 + "INFO: Backup file created: @DIR@/new/Gembroke_2_1-3.ini\n" + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-3.ini"}},
        // Every name taken: the target is not replaced without a copy.
        inputRefused(
            "EveryBackupNameTaken",
            [](const fs::path& dir) {
                readyToConvert(dir);
                writeFile(dir / "new" / "Gembroke_2_1.ini", "");
                for (int number = 2; number <= 9999; ++number) {
                    writeFile(dir / "new" / ("Gembroke_2_1-" + std::to_string(number) + ".ini"), "");
                }
            },
            "ERROR: Every backup name from '@DIR@/new/Gembroke_2_1.ini' to "
            "'@DIR@/new/Gembroke_2_1-9999.ini' is taken\n"
            "ERROR: Could not create backup file! (src=\"@DIR@/new/Gembroke.ini\" "
            "tar=\"@DIR@/new/Gembroke_2_1-9999.ini\")\n"),
    };
    return all;
}

const std::vector<Case>& backupsLikeTheTarget()
{
    static const std::vector<Case> all = {
        {.name = "BackupAlreadyHoldsTheTarget",
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writeFile(dir / "new" / "Gembroke_2_1.ini", readFile(Fixtures / "current-2.2.ini"));
             },
         .args = From21,
         .output = Versions21 + "INFO: Backup file already holds this configuration: @DIR@/new/Gembroke_2_1.ini\n" +
                   Wrote + resultCode(0),
         .written = {"new/Gembroke.ini"}},
        // Backups are compared in pieces; this one differs only in the
        // last line, long past the first.
        {.name = "BackupDifferingPastItsFirstPieceIsKept",
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 std::string target = readFile(Fixtures / "current-2.2.ini") + "[history]\r\n";
                 for (int entry = 0; entry < 4000; ++entry) target += "entry" + std::to_string(entry) + "=visited\r\n";
                 writeFile(dir / "new" / "Gembroke.ini", target + "last=1\r\n");
                 writeFile(dir / "new" / "Gembroke_2_1.ini", target + "last=2\r\n");
             },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"}},
        // Another user's look-alike in a shared folder is no backup: that
        // user could remove it once the target is replaced.
        {.name = "LookAlikeBackupOfAnotherUserInASharedFolder",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 shareLikeTmp(dir / "new");
                 writeFile(dir / "new" / "Gembroke_2_1.ini", readFile(Fixtures / "current-2.2.ini"));
                 giveToNobody(dir / "new" / "Gembroke_2_1.ini");
             },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"}},
        // A file with a second name elsewhere can be changed through that
        // name once the target is replaced: it is no backup either.
        {.name = "HardLinkedLookAlikeBackup",
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writeFile(dir / "elsewhere.ini", readFile(Fixtures / "current-2.2.ini"));
                 fs::create_hard_link(dir / "elsewhere.ini", dir / "new" / "Gembroke_2_1.ini");
             },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"}},
    };
    return all;
}
INSTANTIATE_TEST_SUITE_P(Backups, Robustness, testing::ValuesIn(joined(numberedBackups(), backupsLikeTheTarget())),
                         caseName);

}  // namespace
}  // namespace gembroke::test
