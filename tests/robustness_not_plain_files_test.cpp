// Files that are not what they seem: folders, named pipes, UTF-16 text,
// garbage and huge lines where a configuration is expected.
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

// Puts something other than a plain ANSI configuration where the run expects its input, target,
// mirror or backup. The helpers inputRefused, targetRefused and mirrorRefused each take a test
// name, the platforms, a prepare step and the message that must appear. Two rows are meant to
// succeed: a pipe under the backup's name makes the run choose another name, and lines of one
// mebibyte are still read. The first table holds the wrong kinds of file, the second the wrong
// kinds of text, and one instantiation joins them.
const std::vector<Case>& notPlainFiles()
{
    static const std::vector<Case> all = {
        inputRefused(
            "InputPathIsAFolder", Runs::Everywhere,
            [](const fs::path& dir) {
                currentAndBackup(dir);
                // The folder takes the very name of the input file, so the setup before it must
                // not have put a file there. The call also makes old if it is missing.
                fs::create_directories(dir / "old" / "Gembroke.ini");
            },
            InputMissing("it is a folder")),
        inputRefused(
            "InputIsANamedPipe", Runs::OnPosix,
            [](const fs::path& dir) {
                currentAndBackup(dir);
                makeNamedPipe(dir / "old" / "Gembroke.ini");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/old/Gembroke.ini' is a named pipe, not a "
            "regular file\n"),
        // --- what is not a plain file is refused before it is opened (a named
        // pipe used to hang the backup copy for ever)
        targetRefused(
            "TargetIsANamedPipe", Runs::OnPosix,
            [](const fs::path& dir) {
                readyForANewTarget(dir);
                // A pipe cannot be made over an existing file. That is why the setup is
                // readyForANewTarget and not readyToConvert, which puts a file under this name.
                makeNamedPipe(dir / "new" / "Gembroke.ini");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' is a named pipe, not a "
            "regular file\n"),
        mirrorRefused(
            "MirrorIsANamedPipe", Runs::OnPosix,
            [](const fs::path& dir) {
                readyToConvert(dir);
                // The ini input is in order, so the refusal can only come from the mirror. It must
                // come before the file is opened, or the run would wait on the pipe.
                makeNamedPipe(dir / "HKEY_CURRENT_USER.reg");
            },
            "ERROR: Cannot read the registry mirror: '@DIR@/HKEY_CURRENT_USER.reg' is a named pipe, not a "
            "regular file\n"),
        {.name = "BackupNameIsANamedPipe",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 // The run neither opens nor replaces the pipe. It goes on to the next free name,
                 // Gembroke_2_1-2.ini, and written does not list the pipe.
                 makeNamedPipe(dir / "new" / "Gembroke_2_1.ini");
             },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"}},
        targetRefused(
            "OutputPathIsAFolder", Runs::Everywhere,
            [](const fs::path& dir) {
                readyForANewTarget(dir);
                fs::create_directories(dir / "new" / "Gembroke.ini");
                // The file inside gives the folder something to lose, should a run ever clear it
                // away to make room for its target.
                writeFile(dir / "new" / "Gembroke.ini" / "notes.txt", "kept");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' is a folder, not a regular file\n"),
        mirrorRefused(
            "MirrorPathIsAFolder", Runs::OnPosix,
            [](const fs::path& dir) {
                readyToConvert(dir);
                fs::create_directories(dir / "HKEY_CURRENT_USER.reg");
            },
            "ERROR: Cannot read the registry mirror: '@DIR@/HKEY_CURRENT_USER.reg' is a folder, not a regular file\n"),
    };
    return all;
}

// Holds the files that are plain but whose content is odd. Each text goes in as raw bytes, and the
// row says whether the run must refuse it or get values out of it.
const std::vector<Case>& oddText()
{
    static const std::vector<Case> all = {
        // --- garbage holds no configuration, and huge lines still read
        inputRefused(
            "BinaryGarbageHoldsNoConfiguration", Runs::Everywhere,
            [](const fs::path& dir) { earlierAndCurrent(dir, binaryGarbage(65536)); },
            NoConfigurationIn("old/Gembroke.ini")),
        convertsCleanly("OneMebibyteLines",
                        []() -> std::string {
                            // 1 << 20 is 1048576 characters, far beyond any line a real
                            // configuration would have.
                            const std::string mebibyte(1 << 20, 'd');
                            // The long text stands once as a value and once as a line without an
                            // equals sign. The value is expected back cut to 30 characters.
                            // nXWidthWnd after the first long line and chname after the second
                            // show that reading goes on in the right place both times.
                            return "[setting]\r\ndyndnsDomain=" + mebibyte +
                                   "\r\nnXWidthWnd=1280\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n" + mebibyte +
                                   "\r\n[Channel01]\r\nchname=Door\r\n";
                        },
                        {{"setting", {{"dyndnsDomain", std::string(30, 'd')}, {"nXWidthWnd", "1280"}}},
                         {"Channel01", {{"chname", "Door"}}}}),
        // --- UTF-16 text: refused, since single-byte edits would spoil it
        inputRefused(
            "Utf16InputIsRefused", Runs::Everywhere,
            [](const fs::path& dir) { earlierAndCurrent(dir, Utf16Configuration); },
            "ERROR: The configuration file '@DIR@/old/Gembroke.ini' is UTF-16 text; save it as ANSI text and run "
            "again\n"),
        {.name = "Utf16FileIsNotEditedInPlace",
         .prepare =
             [](const fs::path& dir) {
                 fs::create_directories(dir / "cur");
                 fs::create_directories(dir / "new");
                 // Only cur gets a file, and new stays empty. The refusal names the file in cur,
                 // and with nothing under written it must be left as it was.
                 writeFile(dir / "cur" / "Gembroke.ini", Utf16Configuration);
             },
         .args = DefaultPassInPlace,
         .output = Versions22 +
                   "ERROR: The configuration file '@DIR@/cur/Gembroke.ini' is UTF-16 text; "
                   "save it as ANSI text and run again\n" +
                   resultCode(2),
         .resultCode = 2},
        targetRefused(
            "Utf16TargetIsNotOverwritten", Runs::Everywhere,
            [](const fs::path& dir) {
                readyToConvert(dir);
                // This replaces the sound target that readyToConvert made, so the order matters:
                // the other way round the test would run on ANSI text.
                writeFile(dir / "new" / "Gembroke.ini", Utf16Configuration);
            },
            "ERROR: The configuration file '@DIR@/new/Gembroke.ini' is UTF-16 text; save it as ANSI text and run "
            "again\n"),
    };
    return all;
}

// Both tables share one prefix, so a name used in one of them must not be used in the other.
INSTANTIATE_TEST_SUITE_P(NotWhatTheySeem, Robustness, testing::ValuesIn(joined(notPlainFiles(), oddText())), caseName);

}  // namespace
}  // namespace gembroke::test
