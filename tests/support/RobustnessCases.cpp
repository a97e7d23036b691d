// The rows' shared machinery: the layouts and expected texts they are built
// from, and the one test that runs each row and checks what it left behind.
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
#include "support/RobustnessCases.h"
#include "support/TestSupport.h"

namespace gembroke::test {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(GEMBROKE_FIXTURES_DIR) / "robustness";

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

namespace {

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

}  // namespace

void expectValues(const fs::path& file, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [key, value] : values) {
        EXPECT_EQ(valueIn(file, section, key), value) << "[" << section << "] " << key << " in " << file;
    }
}

// ---------------------------------------------------------------------------
// What the rows are made of.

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

void readyForANewTarget(const fs::path& dir)
{
    readyToConvert(dir);
    fs::remove(dir / "new" / "Gembroke.ini");
}

void aNewTargetInNobodysFolder(const fs::path& dir)
{
    readyForANewTarget(dir);
    giveToNobody(dir / "new");
}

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

// A shared folder as /tmp is one: everyone may make files there, and only
// their owner may remove or rename them.
void shareLikeTmp(const fs::path& folder) { fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit); }

// `file` made mode 0600 as mkstemp makes a temporary file.
void writePrivate(const fs::path& file, const std::string& bytes)
{
    writeFile(file, bytes);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// A file of root's that only root may read, holding `bytes`.
void rootOnlyFile(const fs::path& file, const std::string& bytes) { writePrivate(file, bytes); }

// `link` made the user nobody's symbolic link to `target`, in place of
// whatever was there.
void nobodysLink(const fs::path& target, const fs::path& link)
{
    fs::remove(link);
    fs::create_symlink(target, link);
    giveToNobody(link);
}

const std::string LinkOfAnotherUser =
    "is a symbolic link that belongs to another user (65534) and does not lead to "
    "a file of theirs; it is not followed\n";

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

std::vector<Case> joined(const std::vector<Case>& first, const std::vector<Case>& second)
{
    std::vector<Case> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

// ---------------------------------------------------------------------------

// Every file (its bytes) and folder below the work folder.
namespace {

std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Named as found: relative() would resolve a link to where it leads.
        const std::string name = entry.path().lexically_relative(dir).generic_string();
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

// Why this build or machine cannot run the case before anything is laid
// out; nothing when it can.
std::string whyNotHere(const Case& c)
{
    for (const auto& [name, value] : c.environment) {
        const std::string variable = name;
        if (!FaultSeamAvailable && (variable.starts_with("GEMBROKE_FAULT_") || variable == "GEMBROKE_LOCK_WAIT_MS")) {
            return "this build has no fault seam (GEMBROKE_FAULT_INJECTION) for " + variable;
        }
    }
    switch (c.runs) {
    case Runs::Everywhere:
        break;
    case Runs::OnWindows:
        if (!BuiltForWindows) return "a case for the Win32 platform layer";
        break;
    case Runs::OnPosix:
    case Runs::AsUnprivilegedUser:
    case Runs::OnTmpfs:
        if (BuiltForWindows) return "a case for the POSIX platform layer";
        break;
    case Runs::AsRoot:
        if (BuiltForWindows) return "a case for the POSIX platform layer";
        if (!runningAsRoot()) return "needs root to give files to another user";
        break;
    case Runs::UnderMemoryLimit:
        if (BuiltForWindows) return "no ulimit on Windows";
        if (BuiltWithAddressSanitizer) return "AddressSanitizer reserves more address space than the limit";
        break;
    }
    return {};
}

// Mounts what the case runs on; why it cannot, when it cannot.
std::string mountFor(const Case& c, const fs::path& dir, std::optional<BindMount>& bound,
                     std::optional<TmpfsMount>& tmpfs)
{
    if (c.bind.first != nullptr) {
        fs::create_directories(dir / c.bind.first);
        fs::create_directories(dir / c.bind.second);
        bound.emplace(dir / c.bind.first, dir / c.bind.second);
        if (!bound->mounted()) return "cannot bind-mount here (needs root and mount rights)";
    }
    if (c.runs == Runs::OnTmpfs) {
        fs::create_directory(dir / "new");
        tmpfs.emplace(dir / "new", c.tmpfsSize);
        if (!tmpfs->mounted()) return "cannot mount a tmpfs here (needs root and mount rights)";
    }
    return {};
}

// Runs the program as the user and under the limit the case says.
ProgramRun runAs(const Case& c, const std::vector<std::string>& args, bool unprivileged)
{
    if (unprivileged) return runAsNobody(args);
    if (c.runs == Runs::UnderMemoryLimit) return runUnderMemoryLimit(c.memoryLimit, args);
    return runProgram(args);
}

// Every file and folder that was there stays as it was, unless the case may
// write it, and nothing else appears; a new backup is a complete copy of the
// file as it was before the run.
void expectNothingLost(const Case& c, const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after, const std::string& deepText)
{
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
    for (const auto& [backup, original] : BackedUpFile) {
        if (after.contains(backup) && !before.contains(backup) && !c.foreign.contains(backup)) {
            EXPECT_EQ(after.at(backup), before.at(original)) << backup << " is not a copy of " << original;
        }
    }
}

}  // namespace

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

TEST_P(Robustness, PrintsAndReturnsWhatItShouldAndLosesNothing)
{
    const Case& c = GetParam();
    if (const std::string why = whyNotHere(c); !why.empty()) GTEST_SKIP() << why;
    bool unprivileged = false;  // run as the user nobody (POSIX only)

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

    std::optional<BindMount> bound;
    std::optional<TmpfsMount> tmpfs;
    if (const std::string why = mountFor(c, dir, bound, tmpfs); !why.empty()) GTEST_SKIP() << why;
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
    std::optional<HeldFlock> flocked;
    if (c.flocked != nullptr) flocked.emplace(dir / c.flocked);
    const ProgramRun run = runAs(c, args, unprivileged);

    if (lockedPath) platform::files::releaseClaim(*lockedPath);

    EXPECT_EQ(run.output, consoleText(expand(c.output)));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, c.resultCode);

    const std::map<std::string, std::string> after = snapshot(dir);
    expectNothingLost(c, before, after, deepText);
    if (c.check) c.check(dir);
}

std::string caseName(const testing::TestParamInfo<Case>& c) { return c.param.name; }

}  // namespace gembroke::test
