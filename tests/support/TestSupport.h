// Helpers shared by the tests: temporary folders, whole-file reads and writes,
// and running the built program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#endif

namespace gembroke::test {

// For the few checks whose expectation differs between the back ends (the
// console's line ends, a backup's permissions); everything else a test
// expects holds for both.
#ifdef _WIN32
inline constexpr bool BuiltForWindows = true;
#else
inline constexpr bool BuiltForWindows = false;
#endif

// The system's words for a file that is not there, and for one whose folder
// is not there, as the program prints them after a path (Windows' without
// their full stop; these are Wine's, which are shorter than Windows' own).
inline const char* const NoSuchFile = BuiltForWindows ? "File not found" : "No such file or directory";
inline const char* const NoSuchFolder = BuiltForWindows ? "Path not found" : "No such file or directory";

// Whether the program under test listens to the fault seam's variables
// (GEMBROKE_FAULT_*, GEMBROKE_LOCK_WAIT_MS); the cases that need it skip
// without it.
#ifdef GEMBROKE_FAULT_INJECTION
inline constexpr bool FaultSeamAvailable = true;
#else
inline constexpr bool FaultSeamAvailable = false;
#endif

// A new, empty folder below the system's temporary folder.
std::filesystem::path makeTempDir(const std::string& prefix);

// Points HOME, GEMBROKE_REGISTRY and the XDG_* variables below `root`, so
// that the program under test sees a private home, documents folder,
// registry mirror and folder for its locks (XDG_RUNTIME_DIR, mode 0700). On Windows the mirror lives in the user's real registry,
// so it is emptied instead: run the Windows tests only in a throwaway Wine
// prefix (scripts/windows-tests.sh), never where a real configuration lives.
void pointEnvironmentAt(const std::filesystem::path& root);

// Windows has one registry per user, shared by every process, and no file to
// point elsewhere: this empties the program's mirror key in it, so that a
// test starts without a mirror as a POSIX test does whose GEMBROKE_REGISTRY
// names a file not yet made. On POSIX there is nothing shared to empty.
void emptySharedRegistryMirror();

// A temporary folder removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "gembroke-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Points the current user's documents folder at `folder` while the object
// lives, then puts back what was there. POSIX: XDG_DOCUMENTS_DIR. Windows:
// the "Personal" shell folder of HKEY_CURRENT_USER, which
// SHGetSpecialFolderPathA reads; it holds for programs started meanwhile.
class DocumentsFolderOverride {
public:
    explicit DocumentsFolderOverride(const std::filesystem::path& folder);
    ~DocumentsFolderOverride();
    DocumentsFolderOverride(const DocumentsFolderOverride&) = delete;
    DocumentsFolderOverride& operator=(const DocumentsFolderOverride&) = delete;

private:
#ifdef _WIN32
    struct Saved {
        unsigned long type = 0;
        std::string data;
    };
    std::optional<Saved> userShellFolder_;
    std::optional<Saved> shellFolder_;
#else
    std::optional<std::string> variable_;
#endif
};

// True when this test binary runs under Wine rather than on Windows itself.
// Only for the few checks where Wine is known to behave unlike Windows; every
// such use names the difference.
bool runningUnderWine();

// Sets an environment variable (or unsets it, for null or nothing) for the
// life of the object, for this process and the programs a test starts, and
// restores the previous value when it goes.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ScopedVariable(const char* name, std::optional<std::string> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value);

    const char* name_;
    std::optional<std::string> previous_;
};

// A part of the registry that is the test's own while the object lives, for
// cases that hold on both back ends. POSIX: a mirror file not yet made in a
// temporary folder. Windows: a key of its own below
// HKEY_CURRENT_USER\SOFTWARE\GembrokeTests, removed with everything below
// it when the object goes.
class ScratchRegistry {
public:
    ScratchRegistry();
    ~ScratchRegistry();
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    // The path of `below` under the test's own key.
    std::string key(const std::string& below) const { return root_ + "\\" + below; }

    // What the next process would see: POSIX forgets the mirror it loaded
    // (and the changes not yet flushed); Windows has nothing to forget.
    static void startNewProcess();

private:
    TempDir dir_;
    ScopedVariable mirror_;  // POSIX only; Windows reads no such variable
    std::string root_;
};

// The bytes of a value below HKEY_CURRENT_USER as RegQueryValueExA hands
// them out, "<no key>" or "<no value>".
std::string queryRegistryValue(const char* subKey, const char* name);

#ifndef _WIN32
// Limits the size of files this process writes while the object lives, so
// that write() fails part-way, for root as for anyone (a full disk that
// needs no privileges).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};
#endif

#ifndef _WIN32
// While the object lives, this thread's file permission checks follow the
// mode bits for root as for anyone: it takes the capabilities that let root
// read, write and search past them out of its effective set, and puts them
// back at the end. (A user other than root has them not at all.) Programs
// the thread starts get them back, so this serves code run in the test's
// own process only.
class PermissionsBindRoot {
public:
    PermissionsBindRoot();
    ~PermissionsBindRoot();
    PermissionsBindRoot(const PermissionsBindRoot&) = delete;
    PermissionsBindRoot& operator=(const PermissionsBindRoot&) = delete;

    // False where the capabilities could not be given up (not Linux): root
    // then still writes into read-only folders.
    bool binding() const { return binding_; }

private:
    bool binding_ = false;
#ifdef __linux__
    std::uint32_t previousEffective_ = 0;
#endif
};

// The permission bits of `path`'s mode, without the kind of file.
mode_t permissionsOf(const std::filesystem::path& path);
#endif

// UTF-16LE bytes of a text written as a u"" literal, without a byte-order
// mark: fixtures in the encoding of Notepad's "Unicode" and regedit's
// default, spelled independently of the converters under test.
std::string utf16le(std::u16string_view text);

// `text` with every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// Text as the built program prints it: Windows' console output ends its
// lines in CRLF.
std::string consoleText(const std::string& text);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Gives `to` the last-write time of `from` exactly. std::filesystem cannot
// everywhere: mingw-w64's keeps whole seconds only.
void copyLastWriteTime(const std::filesystem::path& from, const std::filesystem::path& to);

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error (the program writes none)
};

// Runs the built GembrokeConfig with `args`, in the current environment.
#ifdef _WIN32
ProgramRun runProgram(const std::vector<std::string>& args);
#else
// A `prefix` is shell text that starts the program ("setpriv ... --") or
// runs before it in the same shell ("ulimit -v N;").
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& prefix = "");

// The same with a copy of the program at `program`.
ProgramRun runProgramAt(const std::string& program, const std::vector<std::string>& args,
                        const std::string& prefix = "");

// Starts the built GembrokeConfig with `args` in the current environment,
// its standard streams as `actions` arrange them, without waiting for it: a
// test can then run several at once or watch one die. The process id, or -1
// when it cannot start.
pid_t spawnProgram(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions);
#endif

}  // namespace gembroke::test
