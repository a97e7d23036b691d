/*
 * Gives tests private surroundings and a way to start the built program in them. Temporary
 * folders, environment variables, registry keys, the documents folder, limits and capabilities are
 * each changed by an object's constructor and put back by its destructor, so such objects must be
 * destroyed in reverse order when they touch the same thing. Most of this state belongs to the
 * whole process, and programs started meanwhile inherit the environment. The run functions capture
 * output in files of a temporary folder and return it with the exit code, while spawnProgram
 * leaves waiting to its caller.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Win32Error.h"
#include "store/RegistryMirror.h"
#else
#include <csignal>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/RegistryCache.h"
#endif

#include <gtest/gtest.h>

#include "platform/Platform.h"

#ifndef _WIN32
// POSIX has the program declare this itself; spawnProgram hands it on so that the child sees the
// variables set by the test.
extern char** environ;
#endif

namespace gembroke::test {

namespace fs = std::filesystem;

fs::path makeTempDir(const std::string& prefix)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / (prefix + std::to_string(random() % 1000000000u));
        // True only when this call made the folder. A name already taken gives false and another
        // number is tried, so two processes never share a folder; other errors throw.
        if (fs::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

namespace {
void setVariable(const char* name, const fs::path& value)
{
#ifdef _WIN32
    _putenv_s(name, value.string().c_str());
#else
    setenv(name, value.string().c_str(), 1);
#endif
}
}  // namespace

// Leaves the variables set: nothing here restores them, unlike ScopedVariable. Folders other than
// home and runtime are only named, not made.
void pointEnvironmentAt(const fs::path& root)
{
    fs::create_directories(root / "home");
    setVariable("HOME", root / "home");
    setVariable("XDG_CONFIG_HOME", root / "home" / ".config");
    setVariable("XDG_DATA_HOME", root / "home" / ".local" / "share");
    setVariable("XDG_CACHE_HOME", root / "home" / ".cache");
    setVariable("XDG_DOCUMENTS_DIR", root / "home" / "Documents");
    setVariable("GEMBROKE_REGISTRY", root / "HKEY_CURRENT_USER.reg");
    // The program's locks go to a private folder of the user's: this one,
    // not the session's, so that no test meets a real run's locks.
    fs::create_directories(root / "runtime");
    // Replaces the whole mode with 0700 whatever the umask left, as a runtime folder must be its
    // user's alone.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setVariable("XDG_RUNTIME_DIR", root / "runtime");
    emptySharedRegistryMirror();
}

void emptySharedRegistryMirror()
{
#ifdef _WIN32
    // The result is ignored because the tree may well not exist.
    RegDeleteTreeA(HKEY_CURRENT_USER, RegistryConfigRoot);
#endif
}

namespace {
std::string processId()
{
#ifdef _WIN32
    return std::to_string(GetCurrentProcessId());
#else
    return std::to_string(::getpid());
#endif
}
}  // namespace

// Must be constructed inside a running test, as current_test_info() is null elsewhere. The process
// id and test name keep apart the keys of test processes running at once, as in
// SOFTWARE\GembrokeTests\1234-Name. The mirror's path is built from dir_, which therefore has to
// be constructed first.
ScratchRegistry::ScratchRegistry()
    : dir_("gembroke-registry-"),
      mirror_("GEMBROKE_REGISTRY", (dir_ / "HKEY_CURRENT_USER.reg").string()),
      root_("SOFTWARE\\GembrokeTests\\" + processId() + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name())
{
    // Called once the variable names the new mirror, so that registry state held from before is
    // dropped.
    startNewProcess();
}

ScratchRegistry::~ScratchRegistry()
{
#ifdef _WIN32
    RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str());
#endif
    // Runs in the destructor's body, before the members that hold the folder and the variable are
    // destroyed.
    startNewProcess();
}

void ScratchRegistry::startNewProcess()
{
#ifndef _WIN32
    platform::posix::resetRegistryForTesting();
#endif
}

// Returns the value's raw bytes, including any stored terminator. A missing key or value comes
// back as a marker text, so a comparison fails with a readable message instead of throwing.
std::string queryRegistryValue(const char* subKey, const char* name)
{
    auto key = platform::registryOpenKey(subKey, platform::RegAccess::Read);
    if (!key) return "<no key>";
    std::uint32_t size = 0;
    // The first call passes no buffer and only learns the size; the second fills a string of that
    // size.
    if (platform::registryQueryValue(*key, name, nullptr, &size) != platform::RegResult::Success) {
        return "<no value>";
    }
    std::string data(size, '\0');
    EXPECT_EQ(platform::registryQueryValue(*key, name, data.data(), &size), platform::RegResult::Success);
    return data;
}

#ifdef _WIN32
namespace {

#define GEMBROKE_EXPLORER_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
constexpr const char* UserShellFolders = GEMBROKE_EXPLORER_KEY "User Shell Folders";
constexpr const char* ShellFolders = GEMBROKE_EXPLORER_KEY "Shell Folders";
#undef GEMBROKE_EXPLORER_KEY
constexpr const char* DocumentsValue = "Personal";

// Returns nothing when the key or value is absent, which the destructor later takes as the order
// to delete the value. The result type is a parameter so that DocumentsFolderOverride can pass its
// own.
template <class Saved>
std::optional<Saved> readShellFolder(const char* subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<Saved> saved;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, DocumentsValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (RegQueryValueExA(key, DocumentsValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
            ERROR_SUCCESS) {
            // The second call sets the size to what it really wrote. Type and bytes are kept
            // together, so the value goes back exactly as it was.
            data.resize(size);
            saved = Saved{type, data};
        }
    }
    RegCloseKey(key);
    return saved;
}

// Sets the shell folder value, or deletes it when `data` is absent.
void writeShellFolder(const char* subKey, DWORD type, const std::optional<std::string>& data)
{
    HKEY key = nullptr;
    // Creates the key if it is missing, since a fresh prefix may not have it yet.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error(std::string("cannot open HKEY_CURRENT_USER\\") + subKey);
    }
    // The status is kept until the key is closed; throwing at once would leak the handle.
    LONG status = ERROR_SUCCESS;
    if (data) {
        status = RegSetValueExA(key, DocumentsValue, 0, type, reinterpret_cast<const BYTE*>(data->data()),
                                static_cast<DWORD>(data->size()));
    } else {
        // Deleting a value that is not there is no error here: the wanted state is reached either
        // way.
        RegDeleteValueA(key, DocumentsValue);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error(std::string("cannot set the documents folder in ") + subKey);
}

}  // namespace

// Both old values are read in the initialiser list, before the body overwrites either.
DocumentsFolderOverride::DocumentsFolderOverride(const fs::path& folder)
    : userShellFolder_(readShellFolder<Saved>(UserShellFolders)), shellFolder_(readShellFolder<Saved>(ShellFolders))
{
    // The string with its terminating NUL, as the shell keeps these values.
    const std::string path = folder.string() + '\0';
    writeShellFolder(UserShellFolders, REG_EXPAND_SZ, path);
    writeShellFolder(ShellFolders, REG_SZ, path);
}

DocumentsFolderOverride::~DocumentsFolderOverride()
{
    // Catches for each key separately, so a failure on the first does not keep the second from
    // being restored, and no exception leaves the destructor.
    const auto restore = [](const char* subKey, const std::optional<Saved>& saved) {
        try {
            if (saved) {
                writeShellFolder(subKey, saved->type, saved->data);
            } else {
                // Nothing was there before, so the value is deleted; the type passed has no
                // effect.
                writeShellFolder(subKey, REG_SZ, std::nullopt);
            }
        } catch (const std::exception&) {
            // Nothing more to do in a destructor; the prefix is a throwaway one.
        }
    };
    restore(UserShellFolders, userShellFolder_);
    restore(ShellFolders, shellFolder_);
}

bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and that of Windows does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
DocumentsFolderOverride::DocumentsFolderOverride(const fs::path& folder)
{
    // Copied before setenv, which may invalidate the pointer getenv returned. If the variable was
    // unset, variable_ stays empty and the destructor unsets it again rather than leaving an empty
    // text.
    if (const char* old = std::getenv("XDG_DOCUMENTS_DIR")) variable_ = old;
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
}

DocumentsFolderOverride::~DocumentsFolderOverride()
{
    if (variable_) {
        setenv("XDG_DOCUMENTS_DIR", variable_->c_str(), 1);
    } else {
        unsetenv("XDG_DOCUMENTS_DIR");
    }
}

bool runningUnderWine() { return false; }
#endif

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    // By default SIGXFSZ kills a process that writes past the limit. Ignored, the write fails with
    // EFBIG instead, which is the error a test wants to see. Both the limit and the ignored signal
    // pass on to programs started meanwhile.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
}

#ifdef __linux__
namespace {

// The first 32 capabilities of this thread, as the kernel's capget and
// capset take them (through the system calls: the C library has no wrapper
// and the tests need no libcap for this).
struct Capabilities {
    // A process id of 0 means the calling thread. Version 3 of the call carries 64 capabilities in
    // two elements, hence the array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool readCapabilities(Capabilities& caps) { return ::syscall(SYS_capget, &caps.header, caps.data) == 0; }

bool setEffective(std::uint32_t effective)
{
    // Reads first and changes only the effective set. The permitted set stays as it was, and that
    // is what lets the destructor take the capabilities back.
    Capabilities caps;
    if (!readCapabilities(caps)) return false;
    caps.data[0].effective = effective;
    return ::syscall(SYS_capset, &caps.header, caps.data) == 0;
}

// The two capabilities that let root pass the permission bits of files and folders.
constexpr std::uint32_t PastPermissionBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

PermissionsBindRoot::PermissionsBindRoot()
{
    Capabilities caps;
    if (!readCapabilities(caps)) {
        // Where the capabilities cannot be read nothing is given up, so permissions bind only a
        // user other than root.
        binding_ = ::geteuid() != 0;
        return;
    }
    previousEffective_ = caps.data[0].effective;
    // Clears just these two bits. An ordinary user has no effective capabilities, so 0 is set to
    // 0, which succeeds, and permissions count as binding.
    binding_ = setEffective(previousEffective_ & ~PastPermissionBits);
}

PermissionsBindRoot::~PermissionsBindRoot()
{
    // Nothing to give back where nothing was given up. A failure is the
    // test's: every later test would run as a root that cannot write where
    // root can.
    if (binding_ && previousEffective_ != 0 && !setEffective(previousEffective_)) {
        ADD_FAILURE() << "could not take back this thread's capabilities";
    }
}
#else
// There are no Linux capabilities to drop here, so it only reports whether the user is not root.
PermissionsBindRoot::PermissionsBindRoot() : binding_(::geteuid() != 0) {}
PermissionsBindRoot::~PermissionsBindRoot() = default;
#endif
#endif

TempDir::TempDir(const std::string& prefix) : path_(makeTempDir(prefix)) {}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken its own rights to the folder away, and then its entries could not be
    // removed. Errors are ignored, as a destructor should not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

// A null value means unset, which is not the same as an empty text; a std::string cannot be made
// from null.
ScopedVariable::ScopedVariable(const char* name, const char* value)
    : ScopedVariable(name, value ? std::optional<std::string>(value) : std::nullopt)
{}

// Only the pointer to the name is kept, so the name must outlive the object; a literal does.
ScopedVariable::ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
{
    // Saved as a copy before the change. An unset variable leaves previous_ empty, and the
    // destructor then unsets it again.
    if (const char* old = std::getenv(name)) previous_ = old;
    set(value);
}

ScopedVariable::~ScopedVariable() { set(previous_); }

void ScopedVariable::set(const std::optional<std::string>& value)
{
#ifdef _WIN32
    // An empty value removes the variable in the C runtime of Windows, so unset and empty are the
    // same there.
    _putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
        ::setenv(name_, value->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
#endif
}

#ifndef _WIN32
mode_t permissionsOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
    // stat follows a symbolic link to its target.
    return status.st_mode & 07777;
}
#endif

std::string utf16le(std::u16string_view text)
{
    std::string bytes;
    for (char16_t unit : text) {
        // Low byte first: u'A', 0x0041, becomes 41 00. No byte order mark is added, and surrogates
        // go through as two units.
        bytes.push_back(static_cast<char>(unit & 0xff));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string consoleText(const std::string& text)
{
#ifdef _WIN32
    // Expects bare LF; a CRLF already in the text would become CR CR LF.
    return replaceAll(text, "\n", "\r\n");
#else
    return text;
#endif
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text. Otherwise replacing "\n" by "\r\n" would find
    // its own LF again and never end. For the same reason `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string readFile(const fs::path& path)
{
    // Cleared so that the message below cannot show an error left by an earlier call.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
    std::ostringstream bytes;
    // An empty file sets the fail bit of `bytes`, but str() still returns the empty text, so it is
    // not an error.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing brings out write errors that the stream's destructor would swallow. A failed open
    // is caught here too, since the stream is then already in a failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

#ifdef _WIN32
void copyLastWriteTime(const fs::path& from, const fs::path& to)
{
    using platform::win32::FileHandle;
    using platform::win32::orNull;
    // Only the attributes are opened, as the contents of neither file are touched.
    const FileHandle source(orNull(CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    const FileHandle target(orNull(CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    FILETIME written{};
    if (!source || !target || !GetFileTime(source.get(), nullptr, nullptr, &written) ||
        !SetFileTime(target.get(), nullptr, nullptr, &written)) {
        throw std::runtime_error("cannot copy the time of " + from.string() + " to " + to.string() + ": " +
                                 platform::win32::systemMessage(GetLastError()));
    }
}
#else
void copyLastWriteTime(const fs::path& from, const fs::path& to)
{
    // libstdc++ keeps nanoseconds here, as the file systems do.
    fs::last_write_time(to, fs::last_write_time(from));
}
#endif

namespace {

// The program's path as the build host wrote it. Under Wine a host path
// ("/build/...") would be taken relative to the root of the current drive,
// which is the host's root (Z:) only while the current folder lies there; the
// drive letter makes it independent of where a test happens to stand.
std::string programToStart()
{
    std::string path = GEMBROKE_PROGRAM;
#ifdef _WIN32
    // Turns "/build/program" into "Z:\build\program", together with the next line.
    if (path.starts_with('/')) path.insert(0, "Z:");
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

}  // namespace

#ifdef _WIN32
namespace {

// One argument as the C runtime's command-line parser gives it back:
// backslashes are literal except before a quote, where they escape in pairs.
std::string quotedArgument(const std::string& argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the pending backslashes are doubled and one more escapes the quote, so
        // a\"b is written a\\\"b. Before any other character they are written as they came.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

using platform::win32::FileHandle;

FileHandle inheritable(const fs::path& path, DWORD access, DWORD disposition)
{
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    FileHandle file(platform::win32::orNull(CreateFileW(path.c_str(), access,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                        &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file) {
        throw std::runtime_error("cannot open " + path.string() + ": " +
                                 platform::win32::systemMessage(GetLastError()));
    }
    return file;
}

}  // namespace

// Started directly rather than through cmd.exe: a shell in between is one
// more program that can fail or reinterpret the arguments, and the result
// code and any failure to start are then the program's own.
ProgramRun runProgram(const std::vector<std::string>& args)
{
    TempDir capture("gembroke-run-");
    const fs::path out = capture / "stdout.txt";
    const fs::path err = capture / "stderr.txt";

    std::string commandLine = quotedArgument(programToStart());
    for (const std::string& arg : args) commandLine += " " + quotedArgument(arg);

    ProgramRun run;
    {
        // The inner scope closes this process's handles to the two files before they are read
        // back.
        const FileHandle input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
        const FileHandle output = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
        const FileHandle errors = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output.get();
        startup.hStdError = errors.get();
        PROCESS_INFORMATION started{};
        std::fflush(nullptr);
        // The command line is passed as data() because the call needs a writable buffer. The TRUE
        // lets the child inherit the three handles above.
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &started)) {
            throw std::runtime_error("cannot start " + commandLine + ": " +
                                     platform::win32::systemMessage(GetLastError()));
        }
        // Both handles belong to the caller and are closed on every way out, a throw included.
        const FileHandle process(started.hProcess);
        const FileHandle thread(started.hThread);
        DWORD code = 0;
        if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.get(), &code)) {
            throw std::runtime_error("cannot wait for " + commandLine + ": " +
                                     platform::win32::systemMessage(GetLastError()));
        }
        run.exitCode = static_cast<int>(code);
    }
    run.output = readFile(out);
    run.errors = readFile(err);
    return run;
}
#else
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& prefix)
{
    return runProgramAt(programToStart(), args, prefix);
}

ProgramRun runProgramAt(const std::string& program, const std::vector<std::string>& args, const std::string& prefix)
{
    TempDir capture("gembroke-run-");
    const fs::path out = capture / "stdout.txt";
    const fs::path err = capture / "stderr.txt";

    // The prefix goes in front unquoted, so it may be shell words of its own, such as a variable
    // assignment. Each argument is put in double quotes, which keeps one with spaces in one piece.
    std::string command = prefix.empty() ? "" : prefix + " ";
    command += "\"" + program + "\"";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    command += " > \"" + out.string() + "\" 2> \"" + err.string() + "\"";
    std::fflush(nullptr);
    const int status = std::system(command.c_str());

    ProgramRun run;
    // -1 stands for a shell that could not be started or was itself ended by a signal. If the
    // shell outlives a killed program, its own exit code is returned, usually 128 plus the
    // signal's number.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(out);
    run.errors = readFile(err);
    return run;
}
#endif

#ifndef _WIN32
// Starts the program without a shell and returns at once, so that a test can act while it runs.
// The caller must wait for the returned process; -1 means that it did not start.
pid_t spawnProgram(const std::vector<std::string>& args, const posix_spawn_file_actions_t& actions)
{
    std::vector<std::string> words = {GEMBROKE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into `words`, which must not change until the program is started. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Reports failure by returning an error number, not through errno.
    const int failed = posix_spawn(&pid, GEMBROKE_PROGRAM, &actions, nullptr, argv.data(), environ);
    return failed == 0 ? pid : -1;
}
#endif

}  // namespace gembroke::test
