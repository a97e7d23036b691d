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

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool BuiltForWindows = true;
#else
constexpr bool BuiltForWindows = false;
#endif

const fs::path Fixtures = fs::path(GEMBROKE_FIXTURES_DIR) / "robustness";

// ---------------------------------------------------------------------------
// What a case needs of the machine.

enum class Runs {
    Everywhere,
    OnPosix,             // the registry mirror file, the fault seam: POSIX layer only
    AsUnprivilegedUser,  // permissions that root would walk through
    OnTmpfs,             // a really full file system: mounts a small tmpfs
};

#ifndef _WIN32
constexpr const char* AsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups --";

bool succeeds(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root reads and writes whatever the permissions say, so as root the program
// runs as the user nobody; anyone else is refused by the permissions as is.
bool unprivilegedRunsPossible(std::string& whyNot)
{
    if (::geteuid() != 0) return true;
    if (succeeds(std::string(AsNobody) + " test -x \"" + GEMBROKE_PROGRAM + "\" 2>/dev/null")) return true;
    whyNot = "running as root, and setpriv cannot start the program as the user nobody";
    return false;
}

// A tmpfs of `size` mounted on `folder` while it lives.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& folder, const std::string& size) : folder_(folder)
    {
        mounted_ = succeeds("mount -t tmpfs -o size=" + size + ",mode=0755 tmpfs \"" + folder.string() +
                            "\" 2>/dev/null");
    }
    ~TmpfsMount()
    {
        if (mounted_) succeeds("umount \"" + folder_.string() + "\"");
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

// runProgram with the user switched; the captures stay root's.
ProgramRun runAsNobody(const std::vector<std::string>& args)
{
    TempDir capture("gembroke-run-");
    std::string command = std::string(AsNobody) + " \"" + GEMBROKE_PROGRAM + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += " > \"" + (capture / "stdout.txt").string() + "\" 2> \"" + (capture / "stderr.txt").string() + "\"";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(capture / "stdout.txt");
    run.errors = readFile(capture / "stderr.txt");
    return run;
}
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

std::string earlierInput()
{
    return readFile(Fixtures / "earlier-2.1.ini");
}

// The whole literal, NUL characters included.
template <std::size_t N>
std::string withNuls(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// A named pipe: it opens for reading, but holds no file to read.
void makeNamedPipe(const fs::path& path)
{
#ifndef _WIN32
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make the pipe " + path.string());
#else
    throw std::logic_error("no named pipes in the Windows file system: " + path.string());
#endif
}

// Bytes of every value, from a fixed seed: the same garbage every run.
std::string binaryGarbage(std::size_t size)
{
    std::mt19937 random(8);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The text as Notepad saves "Unicode": UTF-16LE after a byte order mark.
std::string utf16LittleEndian(const std::string& text)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

const std::string Utf16Configuration =
    utf16LittleEndian("[setting]\r\nnXWidthWnd=1280\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n");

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
    std::vector<std::string> args = {};            // @DIR@ stands for the work folder
    std::string output = {};                       // exact console output, @DIR@ as above
    int resultCode = 0;
    std::set<std::string> written = {};            // may change or appear; all else stays
    std::function<void(const fs::path&)> check = nullptr;  // what the written files hold
    std::vector<std::pair<const char*, std::string>> environment = {};  // @DIR@ as above
    const char* tmpfsSize = nullptr;               // for Runs::OnTmpfs, mounted on new/
};

const std::vector<std::string> From21 = {"-inVersion", "2.1", "-outVersion", "2.2",
                                         "-inPath", "@DIR@/old", "-outPath", "@DIR@/new"};
const std::vector<std::string> From21IntoTheMirror = {"-inVersion", "2.1", "-outVersion", "2.2",
                                                      "-inPath", "@DIR@/old"};
const std::vector<std::string> From20 = {"-inVersion", "2.0", "-outVersion", "2.2", "-outPath", "@DIR@/new"};
const std::vector<std::string> DefaultPassInPlace = {"-inVersion", "2.2", "-outVersion", "2.2",
                                                     "-inPath", "@DIR@/cur", "-outPath", "@DIR@/new"};
const std::vector<std::string> DefaultPassOnTheMirror = {"-inVersion", "2.2", "-outVersion", "2.2"};

const std::string Versions21 = "Version in:  2.1\nVersion out: 2.2\n";
const std::string Versions20 = "Version in:  2.0\nVersion out: 2.2\n";
const std::string Versions22 = "Version in:  2.2\nVersion out: 2.2\n"
                               "WARNING: Unsupported conversation from 2.2 to 2.2! "
                               "Default conversation is used instead.\n";
const std::string BackupMade = "INFO: Backup file created: @DIR@/new/Gembroke_2_1.ini\n";
const std::string BackupRefused =
    "ERROR: Could not create backup file! (src=\"@DIR@/new/Gembroke.ini\" tar=\"@DIR@/new/Gembroke_2_1.ini\")\n";
const std::string Wrote = "Wrote configuration file to: @DIR@/new/Gembroke.ini\n";
const std::string NotWritten = "ERROR: Couldn't write configuration file '@DIR@/new/Gembroke.ini'!\n";
const std::string MirrorNotWritten =
    "ERROR: Couldn't write configuration file 'HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini'!\n";
const std::string InputMissing = "ERROR: Couldn't read input file '@DIR@/old/Gembroke.ini'! Maybe not exists.\n";
const std::string MirrorDamaged = "ERROR: The registry mirror '@DIR@/HKEY_CURRENT_USER.reg' is damaged at line 4: "
                                  "a quoted text has no closing quote\n";

std::string resultCode(int code)
{
    return "Result Code: " + std::to_string(code) + "\n";
}

const std::set<std::string> TargetAndNewBackup = {"new/Gembroke.ini", "new/Gembroke_2_1.ini"};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        // --- the input cannot be read
        {.name = "MissingInputFile",
         .prepare = currentAndBackup,
         .args = From21,
         .output = Versions21 + InputMissing + resultCode(2),
         .resultCode = 2},
        {.name = "InputPathIsAFolder",
         .prepare =
             [](const fs::path& dir) {
                 currentAndBackup(dir);
                 fs::create_directories(dir / "old" / "Gembroke.ini");
             },
         .args = From21,
         .output = Versions21 + InputMissing + resultCode(2),
         .resultCode = 2},
        {.name = "InputIsANamedPipe",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 currentAndBackup(dir);
                 makeNamedPipe(dir / "old" / "Gembroke.ini");
             },
         .args = From21,
         .output = Versions21 +
                   "ERROR: Cannot read the configuration file: '@DIR@/old/Gembroke.ini' is not a regular file\n" +
                   resultCode(2),
         .resultCode = 2},
        {.name = "UnreadableInput",
         .runs = Runs::AsUnprivilegedUser,
         .prepare =
             [](const fs::path& dir) {
                 earlierCurrentAndBackup(dir, earlierInput());
                 fs::permissions(dir / "old" / "Gembroke.ini", fs::perms::none);
             },
         .args = From21,
         .output = Versions21 + InputMissing + resultCode(2),
         .resultCode = 2},

        // --- inputs that read, however odd
        {.name = "BinaryGarbageReadsAsNoKeys",
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, binaryGarbage(65536)); },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting",
                              {{"nXWidthWnd", "1024"}, {"nYHeightWnd", "600"}, {"nChConfigNum", "0"}});
             }},
        {.name = "NulBytesEndTheValue",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, withNuls("[setting]\r\nnXWidthWnd=1280\0 left over\r\nnChConfigNum=1\r\n"
                                                 "nFirstRunn=0\r\n[Channel01]\r\nchname=Front\0door\r\n"));
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
                 expectValues(dir / "new" / "Gembroke.ini", "Channel01", {{"chname", "Front"}});
             }},
        {.name = "OneMebibyteLines",
         .prepare =
             [](const fs::path& dir) {
                 const std::string mebibyte(1 << 20, 'd');
                 earlierAndCurrent(dir, "[setting]\r\ndyndnsDomain=" + mebibyte +
                                            "\r\nnXWidthWnd=1280\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n" + mebibyte +
                                            "\r\n[Channel01]\r\nchname=Door\r\n");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting",
                              {{"dyndnsDomain", std::string(30, 'd')}, {"nXWidthWnd", "1280"}});
                 expectValues(dir / "new" / "Gembroke.ini", "Channel01", {{"chname", "Door"}});
             }},
        {.name = "FiftyMegabyteInput",
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, fiftyMegabytes()); },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
                 expectValues(dir / "new" / "Gembroke.ini", "Channel01", {{"chname", "Door"}});
             }},
        {.name = "NoFinalLineBreak",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\nnXWidthWnd=1280");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
             }},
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
        {.name = "CarriageReturnLineEnds",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, "[setting]\rnXWidthWnd=1280\rnChConfigNum=1\rnFirstRunn=0\r"
                                        "[Channel01]\rchname=Door\r");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}, {"nChConfigNum", "1"}});
                 expectValues(dir / "new" / "Gembroke.ini", "Channel01", {{"chname", "Door"}});
             }},
        {.name = "DuplicateSectionsAndKeysFirstWins",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, "[setting]\r\nnXWidthWnd=1280\r\nnXWidthWnd=1600\r\nnChConfigNum=1\r\n"
                                        "nFirstRunn=0\r\n[Channel01]\r\nchname=First\r\n[SETTING]\r\n"
                                        "nYHeightWnd=768\r\n[channel01]\r\nchname=Second\r\nnetipaddr=10.0.0.9\r\n");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}, {"nYHeightWnd", "600"}});
                 expectValues(dir / "new" / "Gembroke.ini", "Channel01", {{"chname", "First"}, {"netipaddr", ""}});
             }},
        {.name = "ValuesFarLongerThanTheirFieldsAreCut",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\ndyndnsDomain=" +
                                            std::string(200, 'd') + "\r\nRecPath01=" + std::string(1000, 'r') +
                                            "\r\n[Channel01]\r\nchname=" + std::string(300, 'c') + "\r\n");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting",
                              {{"dyndnsDomain", std::string(30, 'd')}, {"RecPath01", std::string(187, 'r')}});
                 expectValues(dir / "new" / "Gembroke.ini", "Channel01", {{"chname", std::string(31, 'c')}});
             }},
        {.name = "NumbersBeyond32BitsWrap",
         .prepare =
             [](const fs::path& dir) {
                 // 2^32+1, 2^32+1280, -(2^32-768), 2^32+65616 (65616 is 80 in 16 bits).
                 earlierAndCurrent(dir, "[setting]\r\nnChConfigNum=4294967297\r\nnFirstRunn=0\r\n"
                                        "nXWidthWnd=4294968576\r\nnYHeightWnd=-4294966528\r\n"
                                        "nWebServerPort=4295032912\r\n");
             },
         .args = From21,
         .output = Versions21 + BackupMade + Wrote + resultCode(0),
         .written = TargetAndNewBackup,
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting",
                              {{"nChConfigNum", "1"}, {"nXWidthWnd", "1280"}, {"nYHeightWnd", "768"},
                               {"nWebServerPort", "80"}});
             }},

        // --- UTF-16 text: refused, since single-byte edits would spoil it
        {.name = "Utf16InputIsRefused",
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, Utf16Configuration); },
         .args = From21,
         .output = Versions21 +
                   "ERROR: The configuration file '@DIR@/old/Gembroke.ini' is UTF-16 text; "
                   "save it as ANSI text and run again\n" +
                   resultCode(2),
         .resultCode = 2},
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
        {.name = "Utf16TargetIsNotOverwritten",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 writeFile(dir / "new" / "Gembroke.ini", Utf16Configuration);
             },
         .args = From21,
         .output = Versions21 + BackupMade +
                   "ERROR: The configuration file '@DIR@/new/Gembroke.ini' is UTF-16 text; "
                   "save it as ANSI text and run again\n" +
                   NotWritten + resultCode(2),
         .resultCode = 2,
         .written = {"new/Gembroke_2_1.ini"}},

        // --- the output cannot be written
        {.name = "OutputFolderMissing",
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, earlierInput()); },
         .args = {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath", "@DIR@/absent"},
         .output = Versions21 + "ERROR: Couldn't write configuration file '@DIR@/absent/Gembroke.ini'!\n" + resultCode(2),
         .resultCode = 2},
        {.name = "OutputFolderReadOnly",
         .runs = Runs::AsUnprivilegedUser,
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 fs::permissions(dir / "new", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
             },
         .args = From21,
         .output = Versions21 + BackupRefused + NotWritten + resultCode(2),
         .resultCode = 2},
        {.name = "OutputPathIsAFolder",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 fs::remove(dir / "new" / "Gembroke.ini");
                 fs::create_directories(dir / "new" / "Gembroke.ini");
                 writeFile(dir / "new" / "Gembroke.ini" / "notes.txt", "kept");
             },
         .args = From21,
         .output = Versions21 +
                   "ERROR: Cannot read the configuration file: '@DIR@/new/Gembroke.ini' is not a regular file\n" +
                   NotWritten + resultCode(2),
         .resultCode = 2},
        // A failed backup does not stop the run (a backup left by an earlier
        // run must not block the next one), so the target is replaced.
        {.name = "BackupNameTakenByAFolder",
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 fs::create_directories(dir / "new" / "Gembroke_2_1.ini");
                 writeFile(dir / "new" / "Gembroke_2_1.ini" / "notes.txt", "kept");
             },
         .args = From21,
         .output = Versions21 + BackupRefused + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini"},
         .check =
             [](const fs::path& dir) {
                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
             }},
        {.name = "ExistingBackupIsKept",
         .prepare = [](const fs::path& dir) { earlierCurrentAndBackup(dir, earlierInput()); },
         .args = From21,
         .output = Versions21 + BackupRefused + Wrote + resultCode(0),
         .written = {"new/Gembroke.ini"}},
        {.name = "FileSystemFullForTheSave",
         .runs = Runs::OnTmpfs,
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, earlierInput()); },
         .args = From21,
         .output = Versions21 + BackupMade + NotWritten + resultCode(2),
         .resultCode = 2,
         .written = {"new/Gembroke_2_1.ini"},
         .tmpfsSize = "8k"},  // two pages: the target and its backup
        {.name = "FileSystemFullForTheBackup",
         .runs = Runs::OnTmpfs,
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, earlierInput()); },
         .args = From21,
         .output = Versions21 + BackupRefused + NotWritten + resultCode(2),
         .resultCode = 2,
         .tmpfsSize = "4k"},  // one page: the target
        {.name = "WriteOfTheSaveFails",
         .runs = Runs::OnPosix,
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, earlierInput()); },
         .args = From21,
         .output = Versions21 + BackupMade + NotWritten + resultCode(2),
         .resultCode = 2,
         .written = {"new/Gembroke_2_1.ini"},
         .environment = {{"GEMBROKE_FAULT_WRITE", "2"}}},  // the first write is the backup's
        {.name = "RenameOfTheSaveFails",
         .runs = Runs::OnPosix,
         .prepare = [](const fs::path& dir) { earlierAndCurrent(dir, earlierInput()); },
         .args = From21,
         .output = Versions21 + BackupMade + NotWritten + resultCode(2),
         .resultCode = 2,
         .written = {"new/Gembroke_2_1.ini"},
         .environment = {{"GEMBROKE_FAULT_RENAME", "2"}}},  // the first is the backup's link

        // --- the registry mirror
        {.name = "DamagedMirrorAsInput",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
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
        {.name = "DamagedMirrorAsOutput",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-damaged.reg"));
             },
         .args = From21IntoTheMirror,
         .output = Versions21 + MirrorDamaged + MirrorNotWritten + resultCode(2),
         .resultCode = 2},
        {.name = "MirrorPathIsAFolder",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 fs::create_directories(dir / "HKEY_CURRENT_USER.reg");
             },
         .args = From21IntoTheMirror,
         .output = Versions21 +
                   "ERROR: Cannot read the registry mirror: '@DIR@/HKEY_CURRENT_USER.reg' is not a regular file\n" +
                   MirrorNotWritten + resultCode(2),
         .resultCode = 2},
        {.name = "MirrorInAReadOnlyFolder",
         .runs = Runs::AsUnprivilegedUser,
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 fs::create_directories(dir / "locked");
                 writeFile(dir / "locked" / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
                 fs::permissions(dir / "locked", fs::perms::owner_write | fs::perms::group_write |
                                                     fs::perms::others_write,
                                 fs::perm_options::remove);
             },
         .args = From21IntoTheMirror,
         .output = Versions21 + MirrorNotWritten + resultCode(2),
         .resultCode = 2,
         .environment = {{"GEMBROKE_REGISTRY", "@DIR@/locked/HKEY_CURRENT_USER.reg"}}},
        {.name = "WriteOfTheMirrorFails",
         .runs = Runs::OnPosix,
         .prepare =
             [](const fs::path& dir) {
                 earlierAndCurrent(dir, earlierInput());
                 writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
             },
         .args = From21IntoTheMirror,
         .output = Versions21 + MirrorNotWritten + resultCode(2),
         .resultCode = 2,
         .environment = {{"GEMBROKE_FAULT_WRITE", "1"}}},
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
    {"new/Gembroke_2_2.ini", "cur/Gembroke.ini"},
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Robustness : public testing::TestWithParam<Case> {};

TEST_P(Robustness, PrintsAndReturnsWhatItShouldAndLosesNothing)
{
    const Case& c = GetParam();
    [[maybe_unused]] bool unprivileged = false;  // run as the user nobody (POSIX only)
    switch (c.runs) {
    case Runs::Everywhere: break;
    case Runs::OnPosix:
    case Runs::AsUnprivilegedUser:
    case Runs::OnTmpfs:
        if (BuiltForWindows) GTEST_SKIP() << "a case for the POSIX platform layer";
        break;
    }

    TempDir work("gembroke-robust-");
    const fs::path dir = work.path() / "w";
    fs::create_directory(dir);
    const Unlocker unlocker(dir);
    const std::string dirText = BuiltForWindows ? replaceAll(dir.string(), "/", "\\") : dir.generic_string();
    // Paths in the table are written with '/'; Windows shows them with '\\'.
    auto expand = [&](const std::string& text) {
        const std::string expanded = replaceAll(text, "@DIR@", dirText);
        return BuiltForWindows ? replaceAll(expanded, "/", "\\") : expanded;
    };

#ifndef _WIN32
    std::optional<TmpfsMount> tmpfs;
    if (c.runs == Runs::OnTmpfs) {
        fs::create_directory(dir / "new");
        tmpfs.emplace(dir / "new", c.tmpfsSize);
        if (!tmpfs->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
    }
    if (c.runs == Runs::AsUnprivilegedUser) {
        std::string whyNot;
        if (!unprivilegedRunsPossible(whyNot)) GTEST_SKIP() << whyNot;
        unprivileged = ::geteuid() == 0;
        // The user nobody must reach the work folder and read what the case
        // does not lock away, whatever the umask says.
        fs::permissions(work.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
        fs::permissions(dir, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    }
    const mode_t previousMask = ::umask(022);
    c.prepare(dir);
    ::umask(previousMask);
#else
    c.prepare(dir);
#endif

    const ScopedVariable registry("GEMBROKE_REGISTRY", (dir / "HKEY_CURRENT_USER.reg").string());
    const ScopedVariable documents("XDG_DOCUMENTS_DIR", (work.path() / "Documents").string());
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const auto& [name, value] : c.environment) {
        variables.push_back(std::make_unique<ScopedVariable>(name, expand(value)));
    }

    const std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg));
#ifndef _WIN32
    const ProgramRun run = unprivileged ? runAsNobody(args) : runProgram(args);
#else
    const ProgramRun run = runProgram(args);
#endif

    // Windows' console streams end lines in CRLF.
    const std::string output = expand(c.output);
    EXPECT_EQ(run.output, BuiltForWindows ? replaceAll(output, "\n", "\r\n") : output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, c.resultCode);

    const std::map<std::string, std::string> after = snapshot(dir);
    for (const auto& [name, content] : before) {
        if (c.written.contains(name)) continue;
        const auto now = after.find(name);
        if (now == after.end()) {
            ADD_FAILURE() << name << " is gone";
        } else if (now->second != content) {
            ADD_FAILURE() << name << " changed";
        }
    }
    for (const auto& [name, content] : after) {
        if (!before.contains(name) && !c.written.contains(name)) ADD_FAILURE() << name << " appeared";
    }
    // A new backup is a complete copy of the file as it was before the run.
    for (const auto& [backup, original] : BackedUpFile) {
        if (after.contains(backup) && !before.contains(backup)) {
            EXPECT_EQ(after.at(backup), before.at(original)) << backup << " is not a copy of " << original;
        }
    }
    if (c.check) c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, Robustness, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& c) { return c.param.name; });

}  // namespace
}  // namespace gembroke::test
