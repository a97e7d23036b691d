// Locks and other runs: runs on one file take turns, and what looks like
// another run's lock, but is not, holds nothing up.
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

// Feeds the Robustness suite with runs that meet a lock, or something that only looks like one. A
// Case is plain data: prepare lays out the folder, args start the run, and output, resultCode and
// written say what must come of it, with @DIR@ standing for the test's folder. Rows that expect a
// refusal name the held file through lockedBy. Most rows set a wait of 300 ms, so a run that
// wrongly waited would soon give up and fail on its output. The second table is about one folder
// reached by two names, and both are joined into one instantiation at the end.
const std::vector<Case>& otherRuns()
{
    // Built once, on the first call, so the returned reference stays valid for the rest of the
    // program.
    static const std::vector<Case> all = {
        // --- runs on one file take turns; one that cannot get its turn says so
        // A run takes every turn it needs before it reads anything.
        lockedBy("new/Gembroke.ini",
                 withEnvironment(inputRefused("AnotherRunHoldsTheTarget", Runs::Everywhere, readyToConvert,
                                              "ERROR: '@DIR@/new/Gembroke.ini' is in use by another run of this "
                                              "program; gave up waiting after 1 s\n"),
                                 {{"GEMBROKE_LOCK_WAIT_MS", "300"}})),
        {.name = "AnotherRunHoldsTheMirror",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 // The mirror holds a configuration that could be converted. Only the lock stands
                 // in the way, so a run that ignored it would print more than the expected
                 // refusal. The wait of 300 ms appears in that message as 1 s.
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
             },
         .args = From20,
         .output = Versions20 +
                   "ERROR: '@DIR@/HKEY_CURRENT_USER.reg' is in use by another run of this program; gave up waiting "
                   "after 1 s\n" +
                   resultCode(2),
         .resultCode = 2,
         .environment = {{"GEMBROKE_LOCK_WAIT_MS", "300"}},
         .lockedBy = "HKEY_CURRENT_USER.reg"},
        // A run's locks are its user's own, kept in a private folder: what
        // lies beside the configuration (an earlier version's lock file,
        // someone else's pipe or lock) holds no run up.
        {.name = "NamedPipesWhereTheOldLockFilesWere",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 // Both the input's and the target's folder get a pipe. Opening a pipe for reading
                 // normally blocks until somebody writes to it, so a run that still opened these
                 // names would hang instead of finishing with code 0.
                 makeNamedPipe(dir / "old" / ".gembroke.lock");
                 makeNamedPipe(dir / "new" / ".gembroke.lock");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"GEMBROKE_LOCK_WAIT_MS", "300"}}},
        {.name = "AnotherUserHoldsAnOldLockFileInASharedFolder",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 shareLikeTmp(dir / "new");
                 // The file has to exist before it can change hands and before .flocked can name
                 // it as the one that is held.
                 writeFile(dir / "new" / ".gembroke.lock", "");
                 giveToNobody(dir / "new" / ".gembroke.lock");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"GEMBROKE_LOCK_WAIT_MS", "300"}},
         .flocked = "new/.gembroke.lock"},
        // Without a private folder for the locks (here another user made the
        // one the run would use) the run goes on without turns and says so.
        {.name = "LockFolderTakenByAnotherUser",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 // TMPDIR points to @DIR@/tmp and the expected warning names gembroke-0 below it,
                 // so the folder must be made under exactly this name.
                 fs::create_directories(dir / "tmp" / "gembroke-0");
                 // With access for the owner alone the folder's mode is as private as it can be.
                 // That leaves the owner as the one thing wrong with it, which is what the warning
                 // must name.
                 fs::permissions(dir / "tmp" / "gembroke-0", fs::perms::owner_all);
                 // The user id of nobody is the 65534 in the expected warning.
                 giveToNobody(dir / "tmp" / "gembroke-0");
             },
         .args = From21,
         .output = Versions21 +
                   "WARNING: This run does not take turns with other runs of the program: its lock folder "
                   "'@DIR@/tmp/gembroke-0' belongs to another user (65534)\n" +
                   BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "@DIR@/tmp"}}},
        // Nor through another user's link in its place, which would have root
        // make its lock files where that user chose.
        {.name = "LockFolderIsAnotherUsersLink",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 // Only the parent is made here, because the name gembroke-0 has to stay free for
                 // the link.
                 fs::create_directories(dir / "tmp");
                 fs::create_directories(dir / "chosen");
                 // The folder behind the link is root's own and private. A check that followed the
                 // link would find nothing wrong with it, so the row passes only if the link
                 // itself is looked at.
                 fs::permissions(dir / "chosen", fs::perms::owner_all);
                 // The link's target comes first and the link second, as in fs::create_symlink.
                 nobodysLink(dir / "chosen", dir / "tmp" / "gembroke-0");
             },
         .args = From21,
         .output = Versions21 +
                   "WARNING: This run does not take turns with other runs of the program: its lock folder "
                   "'@DIR@/tmp/gembroke-0' is a symbolic link\n" +
                   BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "@DIR@/tmp"}}},
    };
    return all;
}

// Reaches one folder by a second name: a link or a bind mount on POSIX, another spelling on
// Windows. Rows where a single run uses both names must succeed, since a lock bound to the path's
// text would be taken twice and the run would wait for itself. The row built with lockedBy is the
// reverse: another run holds the folder, and a different spelling must not get round that. The
// last two rows put leftovers where a lock file used to lie.
const std::vector<Case>& oneFolderManyNames()
{
    static const std::vector<Case> all = {
        // One folder named two ways is one lock: the run does not wait for
        // itself.
        {.name = "InputThroughALinkedFolderBesideTheTarget",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 // The input lies in the target's folder under a name of its own, so that reading
                 // and writing need the same folder's turn.
                 writeFile(dir / "new" / "Gembroke-2.1.ini", earlierInput());
                 // The input path goes through alias and the output path through new. Compared as
                 // text they are two folders, and only resolving the link shows that they are one.
                 fs::create_directory_symlink(dir / "new", dir / "alias");
             },
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/alias/Gembroke-2.1.ini", "-outPath",
                  "@DIR@/new"},
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .environment = {{"GEMBROKE_LOCK_WAIT_MS", "300"}}},
        {.name = "InputThroughABindMountBesideTheTarget",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writeFile(dir / "new" / "Gembroke-2.1.ini", earlierInput());
                 // The mount point must exist before .bind can lay new over it. Unlike a link, a
                 // bind mount is not undone by resolving the path, so the folder has to be
                 // recognized by its identity. The same two files then appear under new and mnt,
                 // which is why written lists four names.
                 fs::create_directory(dir / "mnt");
             },
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/mnt/Gembroke-2.1.ini", "-outPath",
                  "@DIR@/new"},
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "mnt/Gembroke.ini", "mnt/Gembroke_2_1.ini"},
         .environment = {{"GEMBROKE_LOCK_WAIT_MS", "300"}},
         .bind = {"new", "mnt"}},
        // Windows: a turn is the folder's own, however the folder is spelled
        // ("..", case), and nothing of it lies in the folder.
        lockedBy("new/Gembroke.ini",
                 withEnvironment({.name = "AnotherRunHoldsTheTargetFolderSpelledAnotherWay",
                                  .runs = Runs::OnWindows,
                                  .prepare = readyToConvert,
                                  .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old",
                                           "-outPath", "@DIR@/old/../NEW"},
                                  .output = Versions21 +
                                            "ERROR: '@DIR@/old/../NEW/Gembroke.ini' is in use by another run of "
                                            "this program; gave up waiting after 1 s\n" +
                                            resultCode(2),
                                  .resultCode = 2},
                                 {{"GEMBROKE_LOCK_WAIT_MS", "300"}})),
        withEnvironment(
            {.name = "OneFolderNamedInTwoCasesDoesNotWaitForItself",
             .runs = Runs::OnWindows,
             .prepare =
                 [](const fs::path& dir) {
                     // This row does without readyToConvert: one file is both the input and the
                     // target. The run reads it as new and writes it as NEW, which Windows takes
                     // for the same folder because it normally ignores case in names.
                     fs::create_directories(dir / "new");
                     writeFile(dir / "new" / "Gembroke.ini", earlierInput());
                 },
             .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/new", "-outPath", "@DIR@/NEW"},
             .output = Versions21 + "INFO: Backup file created: @DIR@/NEW/Gembroke_2_1.ini\n" +
                       "Wrote configuration file to: @DIR@/NEW/Gembroke.ini\n" + resultCode(0),
             .written = TargetAndNewBackup},
            {{"GEMBROKE_LOCK_WAIT_MS", "300"}}),
        withEnvironment({.name = "AFolderNamedLikeTheOldLockFileIsNoHindrance",
                         .runs = Runs::OnWindows,
                         .prepare =
                             [](const fs::path& dir) {
                                 readyToConvert(dir);
                                 // A folder under this name cannot be opened or created as a file,
                                 // so a run that still tried to lock it would fail.
                                 fs::create_directories(dir / "new" / ".gembroke.lock");
                             },
                         .args = From21,
                         .output = Versions21 + BackupMade + Wrote + resultCode(0),
                         .written = TargetAndNewBackup},
                        {{"GEMBROKE_LOCK_WAIT_MS", "300"}}),
        // As a killed run leaves it on a medium that is read-only now.
        withEnvironment({.name = "AStaleReadOnlyLockFileIsNoHindrance",
                         .runs = Runs::OnWindows,
                         .prepare =
                             [](const fs::path& dir) {
                                 readyToConvert(dir);
                                 // The file is written first, as it could not be once it is
                                 // read-only. It lies in the input's folder, while the row above
                                 // uses the target's.
                                 writeFile(dir / "old" / ".gembroke.lock", "");
                                 // The remove option takes away just the bits listed and leaves
                                 // the read bits alone. Windows has a single read-only attribute
                                 // instead of three write bits, so all three have to go.
                                 fs::permissions(
                                     dir / "old" / ".gembroke.lock",
                                     fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                     fs::perm_options::remove);
                             },
                         .args = From21,
                         .output = Versions21 + BackupMade + Wrote + resultCode(0),
                         .written = TargetAndNewBackup},
                        {{"GEMBROKE_LOCK_WAIT_MS", "300"}}),
    };
    return all;
}

// A row added to either table becomes a test without further changes. googletest requires the
// names that caseName yields to be unique within this instantiation, so a new row needs a name
// that neither table uses yet.
INSTANTIATE_TEST_SUITE_P(Locks, Robustness, testing::ValuesIn(joined(otherRuns(), oneFolderManyNames())), caseName);

}  // namespace
}  // namespace gembroke::test
