// Bad inputs and faults, each run on the built program. For each case the
// table holds the exact console output, the result code and the files the run
// may write; every other file and folder in the work folder must be
// byte-identical afterwards, and nothing else may appear (no temporary file
// either). So a run that fails provably loses nothing: the input, an existing
// target and an existing backup stay as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/ProgramOptions.h"
#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "support/MachineConditions.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(GEMBROKE_FIXTURES_DIR) / "robustness";

// ---------------------------------------------------------------------------
// What a case needs of the machine.

enum class Runs {
    Everywhere,
    OnPosix,             // the registry mirror file, faults of the POSIX layer
    OnWindows,           // ReplaceFileA's ways of failing: Win32 layer only
    AsUnprivilegedUser,  // permissions that root would walk through
    OnTmpfs,             // a really full file system: mounts a small tmpfs
    UnderMemoryLimit,    // POSIX: ulimit -v; AddressSanitizer needs far more address space
    AsRoot,              // POSIX: files of another user, made by root
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool BuiltWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool BuiltWithAddressSanitizer = true;
#else
constexpr bool BuiltWithAddressSanitizer = false;
#endif
#else
constexpr bool BuiltWithAddressSanitizer = false;
#endif

// ---------------------------------------------------------------------------
// Inputs and layouts.

// The folders of an earlier installation ("old") and of the current one
// ("new"), with a configuration each: the 2.1 input and the 2.2 target.
void earlierAndCurrent(const fs::path& dir, const std::string& input)
{
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "new");
    writeFile(dir / "old" / "Gembroke.ini", input);
    writeFile(dir / "new" / "Gembroke.ini", readFile(Fixtures / "current-2.2.ini"));
}

// The current installation with its configuration and a backup from an
// earlier run beside it; the earlier installation's folder is empty.
void currentAndBackup(const fs::path& dir)
{
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "new");
    writeFile(dir / "new" / "Gembroke.ini", readFile(Fixtures / "current-2.2.ini"));
    writeFile(dir / "new" / "Gembroke_2_1.ini", readFile(Fixtures / "earlier-backup.ini"));
}

// Both, with the 2.1 input.
void earlierCurrentAndBackup(const fs::path& dir, const std::string& input)
{
    currentAndBackup(dir);
    writeFile(dir / "old" / "Gembroke.ini", input);
}

std::string earlierInput() { return readFile(Fixtures / "earlier-2.1.ini"); }

// The whole literal, NUL characters included.
template <std::size_t N>
std::string withNuls(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// Bytes of every value, from a fixed seed: the same garbage every run.
std::string binaryGarbage(std::size_t size)
{
    std::mt19937 random(8);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A configuration as Notepad saves "Unicode": UTF-16LE after a byte order
// mark.
const std::string Utf16Configuration =
    "\xFF\xFE" + utf16le(u"[setting]\r\nnXWidthWnd=1280\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n");

// A 2.1 configuration of about 50 MB: a history section of 781,250 keys sits
// between the settings and the channel that must still be found after it.
std::string fiftyMegabytes()
{
    std::string text = "[setting]\r\nnXWidthWnd=1280\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n[history]\r\n";
    const std::string filler(48, '.');
    text.reserve(50'000'100);
    for (int entry = 0; entry < 781'250; ++entry) {
        std::string number = std::to_string(entry);
        text += "entry" + std::string(9 - number.size(), '0') + number + "=" + filler + "\r\n";
    }
    return text + "[Channel01]\r\nchname=Door\r\n";
}

// ---------------------------------------------------------------------------
// Reading what the program wrote: its own output is plain "[section]" and
// "key=value" lines.

// A folder below `dir` whose absolute path is 4,072 bytes long.
fs::path deepFolder(const fs::path& dir)
{
    fs::path deep = dir;
    std::size_t length = dir.string().size();
    while (length < 4072) {
        const std::size_t segment = std::min<std::size_t>(200, 4072 - length - 1);
        deep /= std::string(segment, 'd');
        length += segment + 1;
    }
    return deep;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = text.find_first_of("\r\n", pos);
        if (stop == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, stop - pos));
        pos = stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// The value of the first such key in the first such section; nothing when
// either is missing.
std::optional<std::string> valueIn(const fs::path& file, const std::string& section, const std::string& key)
{
    bool inSection = false;
    for (const std::string& line : linesOf(readFile(file))) {
        if (line.starts_with('[')) {
            if (inSection) return std::nullopt;
            inSection = line == "[" + section + "]";
        } else if (inSection && line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// Expects key=value pairs of one section of the file.
void expectValues(const fs::path& file, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [key, value] : values) {
        EXPECT_EQ(valueIn(file, section, key), value) << "[" << section << "] " << key << " in " << file;
    }
}

// ---------------------------------------------------------------------------
// The table.

struct Case {
    const char* name;
    Runs runs = Runs::Everywhere;
    std::function<void(const fs::path&)> prepare = nullptr;  // lays out the work folder
    std::vector<std::string> args = {};                      // @DIR@ stands for the work folder
    std::string output = {};                                 // exact console output, @DIR@ as above
    int resultCode = 0;
    std::set<std::string> written = {};                    // may change or appear; all else stays
    std::set<std::string> foreign = {};                    // made during the run by someone else: no backups
    std::function<void(const fs::path&)> check = nullptr;  // what the written files hold
    std::vector<std::pair<const char*, std::string>> environment = {};  // @DIR@ as above
    const char* tmpfsSize = nullptr;                                    // mounted on new/; set by onTmpfsOf
    const char* memoryLimit = nullptr;                                  // KiB of address space; set by underMemoryLimit
    const char* lockedBy = nullptr;  // a file whose lock this test holds as another run would
};

const std::vector<std::string> From21 = {"-inVersion", "2.1",       "-outVersion", "2.2",
                                         "-inPath",    "@DIR@/old", "-outPath",    "@DIR@/new"};
const std::vector<std::string> From21IntoTheMirror = {"-inVersion", "2.1",     "-outVersion",
                                                      "2.2",        "-inPath", "@DIR@/old"};
const std::vector<std::string> From20 = {"-inVersion", "2.0", "-outVersion", "2.2", "-outPath", "@DIR@/new"};
const std::vector<std::string> DefaultPassInPlace = {"-inVersion", "2.2",       "-outVersion", "2.2",
                                                     "-inPath",    "@DIR@/cur", "-outPath",    "@DIR@/new"};
const std::vector<std::string> DefaultPassOnTheMirror = {"-inVersion", "2.2", "-outVersion", "2.2"};

const std::string Versions21 = "Version in:  2.1\nVersion out: 2.2\n";
const std::string Versions20 = "Version in:  2.0\nVersion out: 2.2\n";
const std::string Versions22 =
    "Version in:  2.2\nVersion out: 2.2\n"
    "WARNING: Unsupported conversation from 2.2 to 2.2! "
    "Default conversation is used instead.\n";
const std::string BackupMade = "INFO: Backup file created: @DIR@/new/Gembroke_2_1.ini\n";
const std::string NumberedBackupMade = "INFO: Backup file created: @DIR@/new/Gembroke_2_1-2.ini\n";
const std::string BackupRefused =
    "ERROR: Could not create backup file! (src=\"@DIR@/new/Gembroke.ini\" tar=\"@DIR@/new/Gembroke_2_1.ini\")\n";
const std::string Wrote = "Wrote configuration file to: @DIR@/new/Gembroke.ini\n";
const std::string NotWritten = "ERROR: Couldn't write configuration file '@DIR@/new/Gembroke.ini'!\n";
const std::string MirrorWritten =
    "Wrote configuration file to: HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\n";
const std::string MirrorNotWritten =
    "ERROR: Couldn't write configuration file 'HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini'!\n";
// An input that does not open for `reason`: the cause, then the general line.
std::string InputMissing(const std::string& reason)
{
    return "ERROR: Cannot read the configuration file '@DIR@/old/Gembroke.ini': " + reason +
           "\nERROR: Couldn't read input file '@DIR@/old/Gembroke.ini'! Maybe not exists.\n";
}
const std::string MirrorDamaged =
    "ERROR: The registry mirror '@DIR@/HKEY_CURRENT_USER.reg' is damaged at line 4: "
    "a quoted text has no closing quote\n";

// A mirror's first lines: a key the program does not use, with comments
// and a value commented out, in LF lines.
const std::string MirrorCommentedKey =
    "REGEDIT4\n\n; exported by hand\n[HKEY_CURRENT_USER\\SOFTWARE\\Other\\Tool]\n; a note\n\"keep\"=\"me\"\n"
    ";\"off\"=\"1\"\n\n";

const std::string NoConfigurationInTheMirror =
    "ERROR: There is no configuration to convert below HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\n";

std::string NoConfigurationIn(const std::string& file)
{
    return "ERROR: There is no configuration to convert in '@DIR@/" + file + "'\n";
}

// The cause a failed save names before its general line.
std::string CouldNotWrite(const std::string& file, const std::string& reason)
{
    return "ERROR: Could not write '@DIR@/" + file + "': " + reason + "\n";
}

std::string resultCode(int code) { return "Result Code: " + std::to_string(code) + "\n"; }

const std::set<std::string> TargetAndNewBackup = {"new/Gembroke.ini", "new/Gembroke_2_1.ini"};

using ExpectedSections = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// A 2.1 input that converts without a word of complaint into the current
// installation, backed up first; the converted file holds `expected`. The
// input is made when its case runs, so that a large one costs only its case.
Case convertsCleanly(const char* name, std::function<std::string()> input, ExpectedSections expected)
{
    return {.name = name,
            .prepare = [input](const fs::path& dir) { earlierAndCurrent(dir, input()); },
            .args = From21,
            .output = Versions21 + BackupMade + Wrote + resultCode(0),
            .written = TargetAndNewBackup,
            .check =
                [expected](const fs::path& dir) {
                    for (const auto& [section, values] : expected) {
                        expectValues(dir / "new" / "Gembroke.ini", section, values);
                    }
                }};
}

// The earlier installation's usual 2.1 input beside the current installation.
void readyToConvert(const fs::path& dir) { earlierAndCurrent(dir, earlierInput()); }

using Preparation = std::function<void(const fs::path&)>;

// A 2.1 conversion that stops at `error` before it writes anything.
Case inputRefused(const char* name, Runs runs, Preparation prepare, const std::string& error)
{
    return {.name = name,
            .runs = runs,
            .prepare = std::move(prepare),
            .args = From21,
            .output = Versions21 + error + resultCode(2),
            .resultCode = 2};
}

// The same, where a wrapper (underMemoryLimit, onTmpfsOf) says where it runs.
Case inputRefused(const char* name, Preparation prepare, const std::string& error)
{
    return inputRefused(name, Runs::Everywhere, std::move(prepare), error);
}

// A 2.1 conversion whose target is refused for `error`: nothing is written.
Case targetRefused(const char* name, Runs runs, Preparation prepare, const std::string& error)
{
    return inputRefused(name, runs, std::move(prepare), error + NotWritten);
}

// A 2.1 conversion whose backup cannot be made for `error`, so the target
// stays as it was.
Case backupRefused(const char* name, Runs runs, Preparation prepare, const std::string& error)
{
    return inputRefused(name, runs, std::move(prepare), error + BackupRefused);
}

Case backupRefused(const char* name, Preparation prepare, const std::string& error)
{
    return backupRefused(name, Runs::Everywhere, std::move(prepare), error);
}

// A 2.1 conversion whose save fails for `error` after the backup was made:
// the backup is all that is written.
Case saveFailsAfterBackup(const char* name, Runs runs, const std::string& error)
{
    Case c = targetRefused(name, runs, readyToConvert, BackupMade + error);
    c.written = {"new/Gembroke_2_1.ini"};
    return c;
}

Case saveFailsAfterBackup(const char* name, const std::string& error)
{
    return saveFailsAfterBackup(name, Runs::Everywhere, error);
}

// A 2.1 conversion into the registry mirror that is refused for `error`.
Case mirrorRefused(const char* name, Runs runs, Preparation prepare, const std::string& error)
{
    return {.name = name,
            .runs = runs,
            .prepare = std::move(prepare),
            .args = From21IntoTheMirror,
            .output = Versions21 + error + MirrorNotWritten + resultCode(2),
            .resultCode = 2};
}

// The case run under a limit of `kibibytes` of address space.
Case underMemoryLimit(const char* kibibytes, Case c)
{
    c.runs = Runs::UnderMemoryLimit;
    c.memoryLimit = kibibytes;
    return c;
}

// The case run with new/ on a tmpfs of `size`.
Case onTmpfsOf(const char* size, Case c)
{
    c.runs = Runs::OnTmpfs;
    c.tmpfsSize = size;
    return c;
}

// The case run while this test holds the lock of `file` as another run would.
Case lockedBy(const char* file, Case c)
{
    c.lockedBy = file;
    return c;
}

// The case with the variables its run sees set.
Case withEnvironment(Case c, std::vector<std::pair<const char*, std::string>> environment)
{
    c.environment = std::move(environment);
    return c;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // --- the input cannot be read
        inputRefused("MissingInputFile", Runs::Everywhere, currentAndBackup, InputMissing(NoSuchFile)),
        inputRefused("InputPathIsAFolder", Runs::Everywhere,
                     [](const fs::path& dir) {
                         currentAndBackup(dir);
                         fs::create_directories(dir / "old" / "Gembroke.ini");
                     },
                     InputMissing("it is a folder")),
        inputRefused("InputIsANamedPipe", Runs::OnPosix,
                     [](const fs::path& dir) {
                         currentAndBackup(dir);
                         makeNamedPipe(dir / "old" / "Gembroke.ini");
                     },
                     "ERROR: Cannot read the configuration file: '@DIR@/old/Gembroke.ini' is a named pipe, not a "
                     "regular file\n"),
        inputRefused("UnreadableInput", Runs::AsUnprivilegedUser,
                     [](const fs::path& dir) {
                         earlierCurrentAndBackup(dir, earlierInput());
                         fs::permissions(dir / "old" / "Gembroke.ini", fs::perms::none);
                     },
                     InputMissing("Permission denied")),

        // --- inputs that hold no configuration: converted, they would
        // replace the target with one of defaults (no channels, one account)
        inputRefused(
            "BinaryGarbageHoldsNoConfiguration", Runs::Everywhere,
            [](const fs::path& dir) { earlierAndCurrent(dir, binaryGarbage(65536)); }, NoConfigurationIn("old/Gembroke.ini")),
        inputRefused("InputWithOtherProgramsSectionsOnly", Runs::Everywhere,
                     [](const fs::path& dir) {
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
                 writeFile(dir / "HKEY_CURRENT_USER.reg",
                           "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini]\r\n"
                           "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\\Other]\r\n"
                           "\"nChConfigNum\"=\"4\"\r\n\r\n");
             },
         .args = From20,
         .output = Versions20 + NoConfigurationInTheMirror + resultCode(2),
         .resultCode = 2},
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
        {.name = "NoArgumentsWithAConfiguration",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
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
                 writeFile(dir / "HKEY_CURRENT_USER.reg",
                           replaceAll(MirrorCommentedKey + configuration.substr(configuration.find("[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK")),
                                      "\r\n", "\n"));
             },
         .args = {"-inVersion", "2.0", "-outVersion", "2.2"},
         .output = Versions20 + MirrorWritten + resultCode(0),
         .written = {"HKEY_CURRENT_USER.reg"},
         .check =
             [](const fs::path& dir) {
                 const std::string saved = readFile(dir / "HKEY_CURRENT_USER.reg");
                 EXPECT_TRUE(saved.starts_with(MirrorCommentedKey)) << saved;
                 EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
                 EXPECT_NE(saved.find("\"nCurRecDrive\"=\"0\"\n"), std::string::npos) << saved;
             }},

        // --- inputs that read, however odd
        convertsCleanly("NulBytesEndTheValue",
                        []() -> std::string {
                            return withNuls(
                                "[setting]\r\nnXWidthWnd=1280\0 left over\r\nnChConfigNum=1\r\n"
                                "nFirstRunn=0\r\n[Channel01]\r\nchname=Front\0door\r\n");
                        },
                        {{"setting", {{"nXWidthWnd", "1280"}}}, {"Channel01", {{"chname", "Front"}}}}),
        convertsCleanly("OneMebibyteLines",
                        []() -> std::string {
                            const std::string mebibyte(1 << 20, 'd');
                            return "[setting]\r\ndyndnsDomain=" + mebibyte +
                                   "\r\nnXWidthWnd=1280\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n" + mebibyte +
                                   "\r\n[Channel01]\r\nchname=Door\r\n";
                        },
                        {{"setting", {{"dyndnsDomain", std::string(30, 'd')}, {"nXWidthWnd", "1280"}}},
                         {"Channel01", {{"chname", "Door"}}}}),
        convertsCleanly("FiftyMegabyteInput", fiftyMegabytes,
                        {{"setting", {{"nXWidthWnd", "1280"}}}, {"Channel01", {{"chname", "Door"}}}}),
        // The target is read whole; one too large for the memory is refused
        // before anything is written, the backup included.
        // A small conversion runs in 12,000; this one needs about 55,000.
        underMemoryLimit("30000",
                         inputRefused("OutOfMemoryForTheTarget",
                                      [](const fs::path& dir) {
                                          readyToConvert(dir);
                                          writeFile(dir / "new" / "Gembroke.ini", fiftyMegabytes());
                                      },
                                      "ERROR: Not enough memory to convert '@DIR@/new/Gembroke.ini'\n")),
        underMemoryLimit("30000", inputRefused(
                                      "OutOfMemoryForTheInput",
                                      [](const fs::path& dir) { earlierAndCurrent(dir, fiftyMegabytes()); },
                                      "ERROR: Not enough memory to convert '@DIR@/old/Gembroke.ini'\n")),
        convertsCleanly(
            "NoFinalLineBreak",
            []() -> std::string { return "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\nnXWidthWnd=1280"; },
            {{"setting", {{"nXWidthWnd", "1280"}}}}),
        {.name = "NoFinalLineBreakEditedInPlace",
         .prepare =
             [](const fs::path& dir) {
                 fs::create_directories(dir / "cur");
                 fs::create_directories(dir / "new");
                 writeFile(dir / "cur" / "Gembroke.ini", "[setting]\r\nnFirstRunn=0\r\nnXWidthWnd=1280");
             },
         .args = DefaultPassInPlace,
         .output = Versions22 + "INFO: Backup file created: @DIR@/new/Gembroke_2_2.ini\n" +
                   "Wrote configuration file to: @DIR@/cur/Gembroke.ini\n" + resultCode(1),
         .resultCode = 1,
         .written = {"cur/Gembroke.ini", "new/Gembroke_2_2.ini"},
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "cur" / "Gembroke.ini", "setting",
                              {{"nXWidthWnd", "1280"}, {"minorVersion", "2"}, {"majorVersion", "2"}});
             }},
        convertsCleanly(
            "CarriageReturnLineEnds",
            []() -> std::string {
                return "[setting]\rnXWidthWnd=1280\rnChConfigNum=1\rnFirstRunn=0\r"
                       "[Channel01]\rchname=Door\r";
            },
            {{"setting", {{"nXWidthWnd", "1280"}, {"nChConfigNum", "1"}}}, {"Channel01", {{"chname", "Door"}}}}),
        convertsCleanly("DuplicateSectionsAndKeysFirstWins",
                        []() -> std::string {
                            return "[setting]\r\nnXWidthWnd=1280\r\nnXWidthWnd=1600\r\nnChConfigNum=1\r\n"
                                   "nFirstRunn=0\r\n[Channel01]\r\nchname=First\r\n[SETTING]\r\n"
                                   "nYHeightWnd=768\r\n[channel01]\r\nchname=Second\r\nnetipaddr=10.0.0.9\r\n";
                        },
                        {{"setting", {{"nXWidthWnd", "1280"}, {"nYHeightWnd", "600"}}},
                         {"Channel01", {{"chname", "First"}, {"netipaddr", ""}}}}),
        convertsCleanly("ValuesFarLongerThanTheirFieldsAreCut",
                        []() -> std::string {
                            return "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\ndyndnsDomain=" +
                                   std::string(200, 'd') + "\r\nRecPath01=" + std::string(1000, 'r') +
                                   "\r\n[Channel01]\r\nchname=" + std::string(300, 'c') + "\r\n";
                        },
                        {{"setting", {{"dyndnsDomain", std::string(30, 'd')}, {"RecPath01", std::string(187, 'r')}}},
                         {"Channel01", {{"chname", std::string(31, 'c')}}}}),
        convertsCleanly("NumbersBeyond32BitsWrap",
                        []() -> std::string {
                            // 2^32+1, 2^32+1280, -(2^32-768), 2^32+65616 (65616 is 80 in 16 bits).
                            return "[setting]\r\nnChConfigNum=4294967297\r\nnFirstRunn=0\r\n"
                                   "nXWidthWnd=4294968576\r\nnYHeightWnd=-4294966528\r\n"
                                   "nWebServerPort=4295032912\r\n";
                        },
                        {{"setting",
                          {{"nChConfigNum", "1"},
                           {"nXWidthWnd", "1280"},
                           {"nYHeightWnd", "768"},
                           {"nWebServerPort", "80"}}}}),

        // --- UTF-16 text: refused, since single-byte edits would spoil it
        inputRefused(
            "Utf16InputIsRefused", Runs::Everywhere,
            [](const fs::path& dir) { earlierAndCurrent(dir, Utf16Configuration); },
            "ERROR: The configuration file '@DIR@/old/Gembroke.ini' is UTF-16 text; save it as ANSI text and run again\n"),
        {.name = "Utf16FileIsNotEditedInPlace",
         .prepare =
             [](const fs::path& dir) {
                 fs::create_directories(dir / "cur");
                 fs::create_directories(dir / "new");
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
                writeFile(dir / "new" / "Gembroke.ini", Utf16Configuration);
            },
            "ERROR: The configuration file '@DIR@/new/Gembroke.ini' is UTF-16 text; save it as ANSI text and run again\n"),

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
         .prepare = currentAndBackup,
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old\x01\x1b[2J\r", "-outPath",
                  "@DIR@/new"},
         .output = Versions21 + "ERROR: Cannot read the configuration file '@DIR@/old\\x01\\x1b[2J\\r/Gembroke.ini': " +
                   (BuiltForWindows ? "Invalid name" : NoSuchFile) +
                   "\nERROR: Couldn't read input file '@DIR@/old\\x01\\x1b[2J\\r/Gembroke.ini'! Maybe not exists.\n" +
                   resultCode(2),
         .resultCode = 2},

        // --- what is not a plain file is refused before it is opened (a named
        // pipe used to hang the backup copy for ever)
        targetRefused("TargetIsANamedPipe", Runs::OnPosix,
                      [](const fs::path& dir) {
                          readyToConvert(dir);
                          fs::remove(dir / "new" / "Gembroke.ini");
                          makeNamedPipe(dir / "new" / "Gembroke.ini");
                      },
                      "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' is a named pipe, not a "
                      "regular file\n"),
        mirrorRefused("MirrorIsANamedPipe", Runs::OnPosix,
                      [](const fs::path& dir) {
                          readyToConvert(dir);
                          makeNamedPipe(dir / "HKEY_CURRENT_USER.reg");
                      },
                      "ERROR: Cannot read the registry mirror: '@DIR@/HKEY_CURRENT_USER.reg' is a named pipe, not a "
                      "regular file\n"),
        {.name = "BackupNameIsANamedPipe",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 makeNamedPipe(dir / "new" / "Gembroke_2_1.ini");
             },
         .args = From21,
         .output = Versions21 + NumberedBackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1-2.ini"}},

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

        // --- read-only files are not replaced, as Windows does not write them
        targetRefused("ReadOnlyTarget", Runs::Everywhere,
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
            Case c = targetRefused("FirstRunIntoAReadOnlyTarget", Runs::Everywhere,
                                   [](const fs::path& dir) {
                                       earlierAndCurrent(dir, replaceAll(earlierInput(), "nFirstRunn=0", "nFirstRunn=1"));
                                       fs::permissions(dir / "new" / "Gembroke.ini",
                                                       fs::perms::owner_write | fs::perms::group_write |
                                                           fs::perms::others_write,
                                                       fs::perm_options::remove);
                                   },
                                   "ERROR: The configuration file '@DIR@/new/Gembroke.ini' is read-only\n");
            // The run's documents folder sits beside the work folder.
            c.check = [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir.parent_path() / "Documents")); };
            return c;
        }(),
        mirrorRefused("ReadOnlyMirror", Runs::OnPosix,
                      [](const fs::path& dir) {
                          readyToConvert(dir);
                          writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
                          fs::permissions(dir / "HKEY_CURRENT_USER.reg",
                                          fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                          fs::perm_options::remove);
                      },
                      "ERROR: The registry mirror '@DIR@/HKEY_CURRENT_USER.reg' is read-only\n"),

        // --- root converting a user's files leaves them the user's
        {.name = "RootKeepsTheUsersOwnerAclAndAttributes",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 const fs::path target = dir / "new" / "Gembroke.ini";
                 giveToNobody(target);
                 fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
                 // An ACL entry for the user nobody (read and write) and a user attribute.
                 const std::string acl = nobodyMayReadAndWrite();
                 setAttribute(target, "system.posix_acl_access", acl);
                 setAttribute(target, "user.gembroke", "kept");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 for (const char* name : {"Gembroke.ini", "Gembroke_2_1.ini"}) {
                     const fs::path file = dir / "new" / name;
                     expectOwner(file, Nobody, NoGroup);
                     EXPECT_EQ(attribute(file, "user.gembroke"), "kept") << file;
                     EXPECT_NE(attribute(file, "system.posix_acl_access"), "<none>") << file;
                 }
                 EXPECT_EQ(attribute(dir / "new" / "Gembroke.ini", "system.posix_acl_access"),
                           attribute(dir / "new" / "Gembroke_2_1.ini", "system.posix_acl_access"));
             }},
        {.name = "RootGivesNewFilesAndFoldersToTheFolderOwner",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::remove(dir / "new" / "Gembroke.ini");
                 giveToNobody(dir / "new");
                 fs::create_directories(dir / "home");
                 giveToNobody(dir / "home");
             },
         .args = From21,
         .output = Versions21 + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini"},
         .check = [](const fs::path& dir) { expectOwner(dir / "new" / "Gembroke.ini", Nobody, NoGroup); }},
        {.name = "RootGivesANewMirrorFolderToItsParentsOwner",
         .runs = Runs::AsRoot,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 fs::create_directories(dir / "home");
                 giveToNobody(dir / "home");
             },
         .args = From21IntoTheMirror,
         .output = Versions21 + MirrorWritten + resultCode(0),
         .written = {"home/.config", "home/.config/gembroke", "home/.config/gembroke/HKEY_CURRENT_USER.reg"},
         .check =
             [](const fs::path& dir) {
                 expectOwner(dir / "home" / ".config", Nobody, NoGroup);
                 expectOwner(dir / "home" / ".config" / "gembroke", Nobody, NoGroup);
                 expectOwner(dir / "home" / ".config" / "gembroke" / "HKEY_CURRENT_USER.reg", Nobody, NoGroup);
             },
         .environment = {{"GEMBROKE_REGISTRY", "@DIR@/home/.config/gembroke/HKEY_CURRENT_USER.reg"}}},

        // --- a link that another user put in the folder is not followed by root
        targetRefused("LinkPlantedByAnotherUser", Runs::AsRoot,
                      [](const fs::path& dir) {
                          readyToConvert(dir);
                          writeFile(dir / "root-only.conf", "secret=1\n");
                          fs::permissions(dir / "root-only.conf", fs::perms::owner_read | fs::perms::owner_write);
                          fs::remove(dir / "new" / "Gembroke.ini");
                          fs::create_symlink(dir / "root-only.conf", dir / "new" / "Gembroke.ini");
                          giveToNobody(dir / "new" / "Gembroke.ini");
                      },
                      "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' is a symbolic link that "
                      "belongs to another user (65534); it is not followed\n"),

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

        // --- a killed run's temporary files are removed by the next run
        {.name = "StaleTemporaryFilesAreRemoved",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 readyToConvert(dir);
                 writeFile(dir / "new" / ".gbk-a1B2c3", "[setting]\r\nnChConf");  // cut short
                 writeFile(dir / "new" / ".gbk-notes.txt", "not ours: the name is longer");
                 writeFile(dir / "old" / ".gbk-zzzzzz", "the input's folder is this run's too");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini", "new/Gembroke_2_1.ini", "new/.gbk-a1B2c3", "old/.gbk-zzzzzz"},
         .check =
             [](const fs::path& dir) {
                 EXPECT_FALSE(fs::exists(dir / "new" / ".gbk-a1B2c3"));
                 EXPECT_FALSE(fs::exists(dir / "old" / ".gbk-zzzzzz"));
             }},

        // --- every error path of the save and the copy, through the real
        // code that handles the system's answer
        // The first fsync is the backup's.
        withEnvironment(saveFailsAfterBackup("FsyncOfTheSaveFails", Runs::OnPosix,
                                             CouldNotWrite("new/Gembroke.ini", "Input/output error")),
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

        // --- the output cannot be written
        {.name = "OutputFolderMissing",
         .prepare = readyToConvert,
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath", "@DIR@/absent"},
         .output = Versions21 + "ERROR: The folder of the configuration file '@DIR@/absent/Gembroke.ini' does not exist\n" +
                   "ERROR: Couldn't write configuration file '@DIR@/absent/Gembroke.ini'!\n" + resultCode(2),
         .resultCode = 2},
        backupRefused("OutputFolderReadOnly", Runs::AsUnprivilegedUser,
                      [](const fs::path& dir) {
                          readyToConvert(dir);
                          // The file itself may be written: the folder is what refuses.
                          fs::permissions(dir / "new" / "Gembroke.ini",
                                          fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
                          fs::permissions(dir / "new", fs::perms::owner_read | fs::perms::owner_exec |
                                                           fs::perms::group_read | fs::perms::group_exec |
                                                           fs::perms::others_read | fs::perms::others_exec);
                      },
                      "ERROR: Could not create a temporary file in '@DIR@/new': Permission denied\n"),
        targetRefused(
            "OutputPathIsAFolder", Runs::Everywhere,
            [](const fs::path& dir) {
                readyToConvert(dir);
                fs::remove(dir / "new" / "Gembroke.ini");
                fs::create_directories(dir / "new" / "Gembroke.ini");
                writeFile(dir / "new" / "Gembroke.ini" / "notes.txt", "kept");
            },
            "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' is a folder, not a regular file\n"),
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
        inputRefused("EveryBackupNameTaken",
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
        // Two pages: the target and its backup.
        onTmpfsOf("8k", saveFailsAfterBackup("FileSystemFullForTheSave",
                                             CouldNotWrite("new/Gembroke.ini", "No space left on device"))),
        // One page: the target.
        onTmpfsOf("4k", backupRefused("FileSystemFullForTheBackup", readyToConvert,
                                      "ERROR: Could not copy '@DIR@/new/Gembroke.ini' to "
                                      "'@DIR@/new/Gembroke_2_1.ini': No space left on device\n")),
        // The first write is the backup's.
        withEnvironment(saveFailsAfterBackup("WriteOfTheSaveFails", Runs::OnPosix,
                                             CouldNotWrite("new/Gembroke.ini", "No space left on device")),
                        {{"GEMBROKE_FAULT_WRITE", "2"}}),
        // The first rename is the backup's link.
        withEnvironment(saveFailsAfterBackup("RenameOfTheSaveFails", Runs::OnPosix,
                                             "ERROR: Could not replace '@DIR@/new/Gembroke.ini': Input/output error\n"),
                        {{"GEMBROKE_FAULT_RENAME", "2"}}),

        // ReplaceFileA may fail after the replaced file is gone; the new one
        // then takes its place all the same.
        withEnvironment({.name = "ReplaceStoppedHalfWayIsFinished",
                         .runs = Runs::OnWindows,
                         .prepare = readyToConvert,
                         .args = From21,
                         .output = Versions21 + BackupMade + Wrote + resultCode(0),
                         .written = TargetAndNewBackup,
                         .check =
                             [](const fs::path& dir) {
                                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
                             }},
                        {{"GEMBROKE_FAULT_HALF_REPLACE", "1"}}),

        // --- the registry mirror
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
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-damaged.reg"));
             },
         .args = DefaultPassOnTheMirror,
         .output = Versions22 + MirrorDamaged + resultCode(2),
         .resultCode = 2},
        mirrorRefused(
            "DamagedMirrorAsOutput", Runs::OnPosix,
            [](const fs::path& dir) {
                readyToConvert(dir);
                writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-damaged.reg"));
            },
            MirrorDamaged),
        mirrorRefused(
            "MirrorPathIsAFolder", Runs::OnPosix,
            [](const fs::path& dir) {
                readyToConvert(dir);
                fs::create_directories(dir / "HKEY_CURRENT_USER.reg");
            },
            "ERROR: Cannot read the registry mirror: '@DIR@/HKEY_CURRENT_USER.reg' is a folder, not a regular file\n"),
        withEnvironment(
            mirrorRefused("MirrorInAReadOnlyFolder", Runs::AsUnprivilegedUser,
                          [](const fs::path& dir) {
                              readyToConvert(dir);
                              fs::create_directories(dir / "locked");
                              writeFile(dir / "locked" / "HKEY_CURRENT_USER.reg",
                                        readFile(Fixtures / "registry-2.0.reg"));
                              // The file itself may be written: the folder is what refuses.
                              fs::permissions(dir / "locked" / "HKEY_CURRENT_USER.reg",
                                              fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
                              fs::permissions(dir / "locked",
                                              fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                              fs::perm_options::remove);
                          },
                          "ERROR: Could not create a temporary file in '@DIR@/locked': Permission denied\n"),
            {{"GEMBROKE_REGISTRY", "@DIR@/locked/HKEY_CURRENT_USER.reg"}}),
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

// ---------------------------------------------------------------------------

// Every file (its bytes) and folder below the work folder.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).generic_string();
        if (entry.is_directory()) {
            entries[name] = "<folder>";
        } else if (!entry.is_regular_file()) {
            entries[name] = "<special>";  // a named pipe would block a read
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            entries[name] = in ? bytes.str() : "<unreadable>";
        }
    }
    return entries;
}

// Gives the owner every right below the folder again when it goes, so that
// the folders a case locked can be removed.
class Unlocker {
public:
    explicit Unlocker(fs::path dir) : dir_(std::move(dir)) {}
    ~Unlocker()
    {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto entry = fs::recursive_directory_iterator(dir_, ignored); entry != fs::recursive_directory_iterator();
             entry.increment(ignored)) {
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    Unlocker(const Unlocker&) = delete;
    Unlocker& operator=(const Unlocker&) = delete;

private:
    fs::path dir_;
};

// Where each backup name of the table comes from.
const std::map<std::string, std::string> BackedUpFile = {
    {"new/Gembroke_2_1.ini", "new/Gembroke.ini"},
    {"new/Gembroke_2_1-2.ini", "new/Gembroke.ini"},
    {"new/Gembroke_2_1-3.ini", "new/Gembroke.ini"},
    {"new/Gembroke_2_2.ini", "cur/Gembroke.ini"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Robustness : public testing::TestWithParam<Case> {};

TEST_P(Robustness, PrintsAndReturnsWhatItShouldAndLosesNothing)
{
    const Case& c = GetParam();
    for (const auto& [name, value] : c.environment) {
        const std::string variable = name;
        if (!FaultSeamAvailable && (variable.starts_with("GEMBROKE_FAULT_") || variable == "GEMBROKE_LOCK_WAIT_MS")) {
            GTEST_SKIP() << "this build has no fault seam (GEMBROKE_FAULT_INJECTION) for " << variable;
        }
    }
    bool unprivileged = false;  // run as the user nobody (POSIX only)
    switch (c.runs) {
    case Runs::Everywhere:
        break;
    case Runs::OnWindows:
        if (!BuiltForWindows) GTEST_SKIP() << "a case for the Win32 platform layer";
        break;
    case Runs::OnPosix:
    case Runs::AsUnprivilegedUser:
    case Runs::OnTmpfs:
        if (BuiltForWindows) GTEST_SKIP() << "a case for the POSIX platform layer";
        break;
    case Runs::AsRoot:
        if (BuiltForWindows) GTEST_SKIP() << "a case for the POSIX platform layer";
        if (!runningAsRoot()) GTEST_SKIP() << "needs root to give files to another user";
        break;
    case Runs::UnderMemoryLimit:
        if (BuiltForWindows) GTEST_SKIP() << "no ulimit on Windows";
        if (BuiltWithAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
        break;
    }

    TempDir work("gembroke-robust-");
    const fs::path dir = work.path() / "w";
    fs::create_directory(dir);
    const Unlocker unlocker(dir);
    const std::string dirText = BuiltForWindows ? replaceAll(dir.string(), "/", "\\") : dir.generic_string();
    // Paths in the table are written with '/'; Windows shows them with '\\'.
    const std::string deepText = fs::relative(deepFolder(dir), dir).generic_string();
    auto expand = [&](const std::string& text) {
        const std::string expanded = replaceAll(replaceAll(text, "@DEEP@", "@DIR@/" + deepText), "@DIR@", dirText);
        return BuiltForWindows ? replaceAll(expanded, "/", "\\") : expanded;
    };

    std::optional<TmpfsMount> tmpfs;
    if (c.runs == Runs::OnTmpfs) {
        fs::create_directory(dir / "new");
        tmpfs.emplace(dir / "new", c.tmpfsSize);
        if (!tmpfs->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    }
    if (c.runs == Runs::AsUnprivilegedUser) {
        std::string whyNot;
        if (!unprivilegedRunsPossible(whyNot)) GTEST_SKIP() << whyNot;
        unprivileged = runningAsRoot();
        // The user nobody must reach the work folder and read what the case
        // does not lock away, whatever the umask says.
        fs::permissions(work.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
        fs::permissions(dir, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    }
    // Each case starts without a registry mirror: a file not yet made on
    // POSIX, an empty mirror key in the user's registry on Windows.
    emptySharedRegistryMirror();
    {
        const ScopedUmask umask(022);
        if (c.prepare) c.prepare(dir);
    }

    const ScopedVariable registry("GEMBROKE_REGISTRY", (dir / "HKEY_CURRENT_USER.reg").string());
    const DocumentsFolderOverride documents(work.path() / "Documents");
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const auto& [name, value] : c.environment) {
        variables.push_back(std::make_unique<ScopedVariable>(name, expand(value)));
    }

    const std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg));
    // The lock file is part of no snapshot: it comes and goes with the run.
    std::optional<std::string> lockedPath;
    if (c.lockedBy != nullptr) {
        std::string busy;
        lockedPath = (dir / c.lockedBy).string();
        ASSERT_TRUE(platform::files::claimForThisRun(*lockedPath, busy)) << busy;
    }
    ProgramRun run;
    if (unprivileged) {
        run = runAsNobody(args);
    } else if (c.runs == Runs::UnderMemoryLimit) {
        run = runUnderMemoryLimit(c.memoryLimit, args);
    } else {
        run = runProgram(args);
    }

    if (lockedPath) platform::files::releaseClaim(*lockedPath);

    EXPECT_EQ(run.output, consoleText(expand(c.output)));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, c.resultCode);

    const std::map<std::string, std::string> after = snapshot(dir);
    std::set<std::string> written;
    for (const std::string& name : c.written) written.insert(replaceAll(name, "@DEEP@", deepText));
    for (const auto& [name, content] : before) {
        if (written.contains(name)) continue;
        const auto now = after.find(name);
        if (now == after.end()) {
            ADD_FAILURE() << name << " is gone";
        } else if (now->second != content) {
            ADD_FAILURE() << name << " changed";
        }
    }
    for (const auto& [name, content] : after) {
        if (!before.contains(name) && !written.contains(name)) ADD_FAILURE() << name << " appeared";
    }
    // A new backup is a complete copy of the file as it was before the run.
    for (const auto& [backup, original] : BackedUpFile) {
        if (after.contains(backup) && !before.contains(backup) && !c.foreign.contains(backup)) {
            EXPECT_EQ(after.at(backup), before.at(original)) << backup << " is not a copy of " << original;
        }
    }
    if (c.check) c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Robustness, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& c) { return c.param.name; });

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

// When the new file cannot take the place of the old one that ReplaceFileA
// left behind gone, it is the only copy of the conversion: it stays, and the
// error says where.
TEST(HalfWayReplace, TheNewFileIsKeptAndNamedWhenItCannotTakeTheOldOnesPlace)
{
    if (!BuiltForWindows) GTEST_SKIP() << "ReplaceFileA is Windows'";
    if (!FaultSeamAvailable) GTEST_SKIP() << "this build has no fault seam (GEMBROKE_FAULT_INJECTION)";
    TempDir work("gembroke-halfway-");
    readyToConvert(work.path());
    const std::string before = readFile(work / "new" / "Gembroke.ini");

    ProgramRun run;
    {
        // The first step that puts a file in place is the replace itself,
        // the second the move meant to finish it.
        const ScopedVariable halfWay("GEMBROKE_FAULT_HALF_REPLACE", "1");
        const ScopedVariable moveFails("GEMBROKE_FAULT_RENAME", "2");
        run = runProgram({"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", (work / "old").string(), "-outPath",
                          (work / "new").string()});
    }

    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(readFile(work / "new" / "Gembroke_2_1.ini"), before);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(work / "new")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("gbk") && name.ends_with(".tmp")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u) << run.output;
    EXPECT_NE(run.output.find("; its new content is kept in '" + kept.front().string() + "'"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ERROR: Couldn't write configuration file"), std::string::npos) << run.output;
    expectValues(kept.front(), "setting", {{"nXWidthWnd", "1280"}});
}

}  // namespace
}  // namespace gembroke::test
