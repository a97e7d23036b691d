// Killed runs and failing system calls: the temporary files a killed run
// left, and every error path of the save and the copy.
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

const std::vector<Case>& killedRuns()
{
    static const std::vector<Case> all = {
        // --- a killed run's temporary files are removed by the next run
        // that writes in their folder, and nothing else is
        {.name = "StaleTemporaryFilesAreRemoved",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writePrivate(dir / "new" / ".gbk-a1B2c3", "[setting]\r\nnChConf");  // cut short
                 writeFile(dir / "new" / ".gbk-notes.txt", "not ours: the name is longer");
                 writeFile(dir / "new" / ".gbk-notes1", "not ours: mode 0644, never a temporary file's");
                 writePrivate(dir / "new" / ".gbk-Tw0Lnk", "not ours: a second link to it");
                 fs::create_hard_link(dir / "new" / ".gbk-Tw0Lnk", dir / "new" / "notes-link.txt");
                 writePrivate(dir / "old" / ".gbk-zzzzzz", "a folder the run only reads is left alone");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "new/.gbk-a1B2c3"},
         .check = [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "new" / ".gbk-a1B2c3")); }},
        {.name = "OtherUsersTemporaryFilesInASharedFolderStay",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 shareLikeTmp(dir / "new");
                 writePrivate(dir / "new" / ".gbk-Q1w2E3", "another user's, mid-save");
                 giveToNobody(dir / "new" / ".gbk-Q1w2E3");
                 writePrivate(dir / "new" / ".gbk-R4t5Y6", "root's own, left by a killed run");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "new/.gbk-R4t5Y6"},
         .check = [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "new" / ".gbk-R4t5Y6")); }},
        // Windows: its own temporary names, and only in the folder the run
        // writes; the input's folder is only read.
        {.name = "TemporaryFilesOfAKilledSaveAreRemoved",
         .runs = Runs::OnWindows,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writeFile(dir / "new" / "gbk1A2B.tmp", "[setting]\r\nnChConf");  // cut short
                 writeFile(dir / "new" / "gbk1A2B5.tmp", "not ours: its names have four digits at most");
                 writeFile(dir / "old" / "gbk3C.tmp", "in a folder this run only reads");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "new/gbk1A2B.tmp"},
         .check = [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "new" / "gbk1A2B.tmp")); }},
    };
    return all;
}

const std::vector<Case>& failingCalls()
{
    static const std::vector<Case> all = {
        // --- every error path of the save and the copy, through the real
        // code that handles the system's answer
        // The first two fsyncs are the backup's (its bytes, then its owner
        // and mode).
        withEnvironment(saveFailsAfterBackup("FsyncOfTheSaveFails", Runs::OnPosix,
                                             CouldNotWrite("new/Gembroke.ini", "Input/output error")),
                        {{"GEMBROKE_FAULT_FSYNC", "3"}}),
        // A new target is flushed a second time only when it changes hands
        // (root gives it to the folder's owner): then the second flush is
        // what makes the new owner last.
        withEnvironment(targetRefused("FsyncOfANewTargetsNewOwnerFails", Runs::AsRoot, aNewTargetInNobodysFolder,
                                      CouldNotWrite("new/Gembroke.ini", "Input/output error")),
                        {{"GEMBROKE_FAULT_FSYNC", "2"}}),
        withEnvironment({.name = "ANewTargetThatStaysAsMadeIsFlushedOnce",
                         .runs = Runs::OnPosix,
                         .prepare = readyForANewTarget,
                         .args = From21,
                         .output = Versions21 + Wrote + resultCode(0),
                         .written = {"new/Gembroke.ini"}},
                        {{"GEMBROKE_FAULT_FSYNC", "2"}}),
        withEnvironment(backupRefused("FsyncOfTheBackupFails", Runs::OnPosix, readyToConvert,
                                      "ERROR: Could not copy '@DIR@/new/Gembroke.ini' to "
                                      "'@DIR@/new/Gembroke_2_1.ini': Input/output error\n"),
                        {{"GEMBROKE_FAULT_FSYNC", "1"}}),
        {.name = "BackupWithoutHardLinks",
         .runs = Runs::OnPosix,
         .prepare = readyToConvert,
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"GEMBROKE_FAULT_NO_HARD_LINKS", "1"}}},
        {.name = "BackupWhereTheKernelCopyCopiesNothing",
         .runs = Runs::OnPosix,
         .prepare = readyToConvert,
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"GEMBROKE_FAULT_NO_KERNEL_COPY", "1"}}},
        {.name = "BackupNameTakenBetweenCheckAndClaim",
         .runs = Runs::OnPosix,
         .prepare = readyToConvert,
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "new/Gembroke_2_1-2.ini"},
         .foreign = {"new/Gembroke_2_1.ini"},
         .check =
             [](const fs::path& dir) {
                 EXPECT_EQ(readFile(dir / "new" / "Gembroke_2_1.ini"), "created by another process\n");
             },
         .environment = {{"GEMBROKE_FAULT_NO_HARD_LINKS", "1"}, {"GEMBROKE_FAULT_CLAIM_RACE", "1"}}},
        // The first write is the backup's.
        withEnvironment(saveFailsAfterBackup("WriteOfTheSaveFails", Runs::OnPosix,
                                             CouldNotWrite("new/Gembroke.ini", "No space left on device")),
                        {{"GEMBROKE_FAULT_WRITE", "2"}}),
        // The first rename is the backup's link.
        withEnvironment(saveFailsAfterBackup("RenameOfTheSaveFails", Runs::OnPosix,
                                             "ERROR: Could not replace '@DIR@/new/Gembroke.ini': Input/output error\n"),
                        {{"GEMBROKE_FAULT_RENAME", "2"}}),
        withEnvironment(mirrorRefused(
                            "WriteOfTheMirrorFails", Runs::OnPosix,
                            [](const fs::path& dir) {
                                readyToConvert(dir);
                                writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
                            },
                            CouldNotWrite("HKEY_CURRENT_USER.reg", "No space left on device")),
                        {{"GEMBROKE_FAULT_WRITE", "1"}}),
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, Robustness, testing::ValuesIn(joined(killedRuns(), failingCalls())), caseName);

}  // namespace
}  // namespace gembroke::test
