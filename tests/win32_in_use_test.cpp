// The built program under two conditions of Windows machines in the field:
// a file that another program (a virus scanner, an indexer, a backup agent)
// holds open for a while, and folders whose paths are longer than MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/LongPath.h"
#include "platform/win32/Win32Error.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::win32::FileHandle;
using platform::win32::systemMessage;

const fs::path Fixtures = fs::path(GEMBROKE_FIXTURES_DIR) / "robustness";

// A host path of the build ("/work/...") as a Windows path under Wine's Z:
// drive; a Windows path stays as it is.
std::string windowsPath(std::string path)
{
    if (path.starts_with('/')) path.insert(0, "Z:");
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// How the holder shares the file it holds.
enum class Sharing { ForReading, WithNobody };

// The holder program (tests/holder) keeping `file` open as a scanner does
// (or, shared with nobody, as a backup agent does), for `milliseconds` or
// until the object goes.
class HeldFile {
public:
    HeldFile(const fs::path& file, DWORD milliseconds, Sharing sharing = Sharing::ForReading)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        if (!CreatePipe(&reading, &writing, &inherit, 0)) throw std::runtime_error("cannot make a pipe");
        const FileHandle fromHolder(reading);
        FileHandle toTest(writing);
        SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
        std::string commandLine = "\"" + windowsPath(GEMBROKE_HOLD_FILE) + "\" \"" + windowsPath(file.string()) +
                                  "\" " + std::to_string(milliseconds) +
                                  (sharing == Sharing::WithNobody ? " alone" : "");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writing;
        startup.hStdError = writing;
        PROCESS_INFORMATION started{};
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &started)) {
            throw std::runtime_error("cannot start " + commandLine + ": " + systemMessage(GetLastError()));
        }
        process_.reset(started.hProcess);
        CloseHandle(started.hThread);
        toTest.reset();  // so that the pipe ends when the holder does
        said_ = readAll(fromHolder.get());
    }

    ~HeldFile()
    {
        TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), INFINITE);
    }

    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Whether the holder has the file open; what it said otherwise.
    bool holding() const { return said_ == "held"; }
    const std::string& said() const { return said_; }

private:
    // Its first line, or all it said before it ended.
    static std::string readAll(HANDLE pipe)
    {
        std::string text;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(pipe, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            if (c != '\r') text += c;
        }
        return text;
    }

    FileHandle process_;
    std::string said_;
};

struct FindCloser {
    void operator()(HANDLE handle) const noexcept { FindClose(handle); }
};

// The names in a folder (none when it cannot be listed), through the
// system's own listing: the one of mingw-w64's std::filesystem lists the
// current folder for a "\\?\" path.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    const std::unique_ptr<void, FindCloser> search(
        platform::win32::orNull(FindFirstFileW((folder / "*").c_str(), &found)));
    if (search == nullptr) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(fs::path(name).string());
    } while (FindNextFileW(search.get(), &found));
    return names;
}

std::vector<std::string> from21(const std::string& input, const std::string& output)
{
    return {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", input, "-outPath", output};
}

const std::string Versions21 = "Version in:  2.1\nVersion out: 2.2\n";

// The earlier installation's 2.1 input in old\, the current one's 2.2
// configuration in new\.
void earlierAndCurrent(const fs::path& dir)
{
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "new");
    writeFile(dir / "old" / "Gembroke.ini", readFile(Fixtures / "earlier-2.1.ini"));
    writeFile(dir / "new" / "Gembroke.ini", readFile(Fixtures / "current-2.2.ini"));
}

std::string converted(const std::string& folder)
{
    return consoleText(Versions21 + "INFO: Backup file created: " + folder + "\\Gembroke_2_1.ini\n" +
                       "Wrote configuration file to: " + folder + "\\Gembroke.ini\nResult Code: 0\n");
}

// ---------------------------------------------------------------------------
// Files in use

// An installer migrating the configuration right after the application
// stopped meets the scanner that looks at the files it left: the run waits
// for it instead of failing for nothing.
TEST(FilesInUse, ATargetHeldForAMomentIsReplacedOnceItsHolderLetsGo)
{
    TempDir work("gembroke-in-use-");
    earlierAndCurrent(work.path());
    const fs::path target = work / "new" / "Gembroke.ini";
    const std::string before = readFile(target);
    const ScopedVariable normalWait("GEMBROKE_IN_USE_WAIT_MS", nullptr);

    const HeldFile holder(target, 1500);
    ASSERT_TRUE(holder.holding()) << holder.said();
    const ULONGLONG start = GetTickCount64();
    const ProgramRun run = runProgram(from21((work / "old").string(), (work / "new").string()));
    const ULONGLONG took = GetTickCount64() - start;

    EXPECT_EQ(run.output, converted((work / "new").string()));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GE(took, 1000u) << "the file was not in use: the case shows nothing";
    EXPECT_EQ(readFile(work / "new" / "Gembroke_2_1.ini"), before);
    EXPECT_NE(readFile(target), before);
    EXPECT_EQ(namesIn(work / "new"), (std::set<std::string>{"Gembroke.ini", "Gembroke_2_1.ini"}));
}

// A holder that does not let go: the run gives up after its bound, says
// why, and leaves the target as it was and no file of any name beside it.
TEST(FilesInUse, ATargetHeldForLongIsLeftAsItWasAfterABoundedWait)
{
    TempDir work("gembroke-in-use-");
    earlierAndCurrent(work.path());
    const fs::path target = work / "new" / "Gembroke.ini";
    const std::string before = readFile(target);
    const ScopedVariable shortWait("GEMBROKE_IN_USE_WAIT_MS", "700");
    const std::string waited = FaultSeamAvailable ? "1 s" : "5 s";

    const HeldFile holder(target, 60000);
    ASSERT_TRUE(holder.holding()) << holder.said();
    const ULONGLONG start = GetTickCount64();
    const ProgramRun run = runProgram(from21((work / "old").string(), (work / "new").string()));
    const ULONGLONG took = GetTickCount64() - start;

    const std::string folder = (work / "new").string();
    EXPECT_EQ(run.output,
              consoleText(Versions21 + "INFO: Backup file created: " + folder + "\\Gembroke_2_1.ini\n" +
                          "ERROR: Could not replace '" + target.string() +
                          "': " + systemMessage(ERROR_SHARING_VIOLATION) + " (in use by another program for " + waited +
                          ")\nERROR: Couldn't write configuration file '" + target.string() + "'!\nResult Code: 2\n"));
    EXPECT_EQ(run.exitCode, 2);
    if (FaultSeamAvailable) {
        EXPECT_GE(took, 600u) << "gave up without waiting";
        EXPECT_LT(took, 4000u) << "waited past its bound";
    }
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(readFile(work / "new" / "Gembroke_2_1.ini"), before);
    EXPECT_EQ(namesIn(work / "new"), (std::set<std::string>{"Gembroke.ini", "Gembroke_2_1.ini"}));
}

// The input kept from everyone for long: the cause names it and the wait,
// not a file that may not exist; nothing is written.
TEST(FilesInUse, AnInputKeptFromEveryoneSaysSoAfterABoundedWait)
{
    TempDir work("gembroke-in-use-");
    earlierAndCurrent(work.path());
    const ScopedVariable shortWait("GEMBROKE_IN_USE_WAIT_MS", "700");
    const std::string waited = FaultSeamAvailable ? "1 s" : "5 s";
    const std::string input = (work / "old" / "Gembroke.ini").string();
    const std::string before = readFile(work / "new" / "Gembroke.ini");

    const HeldFile holder(input, 60000, Sharing::WithNobody);
    ASSERT_TRUE(holder.holding()) << holder.said();
    const ProgramRun run = runProgram(from21((work / "old").string(), (work / "new").string()));

    EXPECT_EQ(run.output,
              consoleText(Versions21 + "ERROR: Could not open '" + input +
                          "': " + systemMessage(ERROR_SHARING_VIOLATION) + " (in use by another program for " + waited +
                          ")\nERROR: Couldn't read input file '" + input + "'! Maybe not exists.\nResult Code: 2\n"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(readFile(work / "new" / "Gembroke.ini"), before);
    EXPECT_EQ(namesIn(work / "new"), (std::set<std::string>{"Gembroke.ini"}));
}

// ---------------------------------------------------------------------------
// Long paths

// A path in the "\\?\" form, which the tests' own file calls take at any
// length on every Windows.
fs::path extended(const fs::path& path) { return fs::path(L"\\\\?\\" + fs::absolute(path).wstring()); }

// Removes the folder and all below it, at any length: mingw-w64's
// std::filesystem cannot (see namesIn), and TempDir relies on it.
class LongTree {
public:
    explicit LongTree(fs::path root) : root_(extended(root)) {}
    ~LongTree() { remove(root_); }
    LongTree(const LongTree&) = delete;
    LongTree& operator=(const LongTree&) = delete;

private:
    static void remove(const fs::path& folder)
    {
        for (const std::string& name : namesIn(folder)) {
            const fs::path entry = folder / name;
            const DWORD attributes = GetFileAttributesW(entry.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove(entry);
            } else {
                DeleteFileW(entry.c_str());
            }
        }
        RemoveDirectoryW(folder.c_str());
    }

    fs::path root_;
};

// A folder below `dir` whose path is longer than MAX_PATH by far.
fs::path deepBelow(const fs::path& dir)
{
    return dir / std::string(120, 'a') / std::string(120, 'b') / std::string(60, 'c');
}

// Installations live in long folders too: converting between two of them,
// given absolute or relative to the current folder, works as it does in
// short ones, and the paths are printed as they were given.
TEST(LongPaths, ConvertBetweenFoldersLongerThanMaxPath)
{
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "relative paths" : "absolute paths");
        TempDir work("gembroke-long-");
        const fs::path deep = deepBelow(work.path());
        const LongTree removed(work / std::string(120, 'a'));
        ASSERT_GT((deep / "new" / "Gembroke_2_1.ini").string().size(), std::size_t{MAX_PATH});
        earlierAndCurrent(extended(deep));
        const std::string before = readFile(extended(deep / "new" / "Gembroke.ini"));

        const fs::path previous = fs::current_path();
        if (relative) fs::current_path(work.path());
        const fs::path spelled = relative ? fs::relative(deep, work.path()) : deep;
        const ProgramRun run = runProgram(from21((spelled / "old").string(), (spelled / "new").string()));
        fs::current_path(previous);

        EXPECT_EQ(run.output, converted((spelled / "new").string()));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(extended(deep / "new" / "Gembroke_2_1.ini")), before);
        EXPECT_NE(readFile(extended(deep / "new" / "Gembroke.ini")), before);
        EXPECT_EQ(namesIn(extended(deep / "new")), (std::set<std::string>{"Gembroke.ini", "Gembroke_2_1.ini"}));
    }
}

// A name no file can have is not a missing file: the cause says what the
// system made of it, with the path printed as given (control characters
// escaped).
TEST(LongPaths, AnInputPathTheSystemCannotTakeSaysSo)
{
    struct Case {
        const char* folder;
        const char* printed;
    };
    const Case cases[] = {
        {"bad<name", "bad<name"},
        {"old\x01\x1b[2J\r", "old\\x01\\x1b[2J\\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        TempDir work("gembroke-long-");
        earlierAndCurrent(work.path());
        const ProgramRun run = runProgram(from21((work / c.folder).string(), (work / "new").string()));

        const std::string file = (work / c.printed).string() + "\\Gembroke.ini";
        EXPECT_EQ(run.output, consoleText(Versions21 + "ERROR: Could not open '" + file + "': " +
                                          systemMessage(ERROR_INVALID_NAME) + "\nERROR: Couldn't read input file '" +
                                          file + "'! Maybe not exists.\nResult Code: 2\n"));
        EXPECT_EQ(run.exitCode, 2);
    }
}

// The form the wide functions get: a short path as written; a long one
// absolute, resolved, with backslashes and the "\\?\" or "\\?\UNC\" prefix;
// one already in the system's form untouched.
TEST(LongPaths, TheSystemFormOfAPath)
{
    const std::string a(150, 'a');
    const std::string b(150, 'b');
    struct Case {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\short\\Gembroke.ini", "C:\\short\\Gembroke.ini"},
        {"C:\\" + a + "\\" + b + "\\Gembroke.ini", "\\\\?\\C:\\" + a + "\\" + b + "\\Gembroke.ini"},
        {"C:/" + a + "/x/../" + b + "/./Gembroke.ini", "\\\\?\\C:\\" + a + "\\" + b + "\\Gembroke.ini"},
        {"\\\\server\\share\\" + a + "\\" + b, "\\\\?\\UNC\\server\\share\\" + a + "\\" + b},
        {"\\\\?\\C:\\" + a + "\\..\\" + b, "\\\\?\\C:\\" + a + "\\..\\" + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(platform::win32::systemPath(c.given), platform::win32::widened(c.expected));
    }

    // Relative to the current folder, however short it is.
    const std::string relative = a + "\\" + b + "\\Gembroke.ini";
    const std::wstring absolute = fs::absolute(fs::path(relative)).wstring();
    EXPECT_EQ(platform::win32::systemPath(relative), L"\\\\?\\" + absolute);
}

}  // namespace
}  // namespace gembroke::test
