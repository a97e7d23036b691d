// The Windows back end: the registry, copy and shell operations are the Win32
// functions that Platform.h names, so a configuration written here is exactly
// what Gembroke itself reads. Only the handles are wrapped, so that none can
// leak on any path. INI files go through the portable engine (platform/ini)
// on top of Win32Files.cpp.
#include "platform/FileAccess.h"
#include "platform/FileBytes.h"
#include "platform/Platform.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/win32/LongPath.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Retry.h"
#include "platform/win32/Win32Security.h"

namespace gembroke::platform {

namespace {

// advapi32 is loaded when the registry is first used, and only from the
// system folder: linked in, Wine loads it (and what it needs) on every run,
// the INI conversions that never touch the registry included, for about a
// tenth of their time.
struct RegistryFunctions {
    decltype(&RegOpenKeyExA) openKey = nullptr;
    decltype(&RegCreateKeyExA) createKey = nullptr;
    decltype(&RegQueryValueExA) queryValue = nullptr;
    decltype(&RegSetValueExA) setValue = nullptr;
    decltype(&RegCloseKey) closeKey = nullptr;
    decltype(&RegFlushKey) flushKey = nullptr;

    bool complete() const { return openKey && createKey && queryValue && setValue && closeKey && flushKey; }
};

// All of them, or none when advapi32 cannot be loaded (every registry call
// then fails as a missing key would).
const RegistryFunctions& registryFunctions()
{
    static const RegistryFunctions functions = [] {
        RegistryFunctions found;
        const HMODULE advapi = LoadLibraryExA("advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (advapi == nullptr) return found;
        const auto resolve = [advapi](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                reinterpret_cast<void*>(GetProcAddress(advapi, name)));
        };
        resolve(found.openKey, "RegOpenKeyExA");
        resolve(found.createKey, "RegCreateKeyExA");
        resolve(found.queryValue, "RegQueryValueExA");
        resolve(found.setValue, "RegSetValueExA");
        resolve(found.closeKey, "RegCloseKey");
        resolve(found.flushKey, "RegFlushKey");
        return found.complete() ? found : RegistryFunctions{};
    }();
    return functions;
}

REGSAM toSam(RegAccess access)
{
    switch (access) {
    case RegAccess::Read:
        return KEY_READ;
    case RegAccess::Write:
        return KEY_WRITE;
    case RegAccess::All:
        return KEY_ALL_ACCESS;
    }
    return KEY_READ;
}

RegResult toRegResult(LONG status)
{
    switch (status) {
    case ERROR_SUCCESS:
        return RegResult::Success;
    case ERROR_FILE_NOT_FOUND:
        return RegResult::FileNotFound;
    case ERROR_ACCESS_DENIED:
        return RegResult::AccessDenied;
    case ERROR_INVALID_DATA:
        return RegResult::InvalidData;
    case ERROR_MORE_DATA:
        return RegResult::MoreData;
    default:
        return RegResult::Failed;
    }
}

using win32::FileHandle;
using win32::orNull;
using win32::retryWhileInUse;
using win32::systemMessage;
using win32::systemPath;

struct FindHandleCloser {
    void operator()(HANDLE handle) const noexcept { FindClose(handle); }
};
using FindHandle = std::unique_ptr<void, FindHandleCloser>;

constexpr DWORD FailedRead = MAXDWORD;

// Opens an existing file for reading, sharing it as fopen "r" does, waiting
// while another program holds it. Without FILE_FLAG_BACKUP_SEMANTICS a
// folder does not open, as fopen would refuse it too.
FileHandle openForReading(const char* path)
{
    const std::wstring name = systemPath(path);
    FileHandle file;
    retryWhileInUse([&] {
        file.reset(orNull(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
        return file != nullptr;
    });
    return file;
}

// Fills `buffer` unless the file ends first; the number of bytes read, or
// FailedRead.
DWORD readFully(HANDLE file, char* buffer, DWORD size)
{
    DWORD filled = 0;
    while (filled < size) {
        DWORD got = 0;
        if (!ReadFile(file, buffer + filled, size - filled, &got, nullptr)) return FailedRead;
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

// Whether an existing file may count as the backup of `original`: one that
// another account put there, or can still reach through a second name, could
// be changed or deleted after the target is replaced, and with it the only
// copy of the old configuration.
bool mayStandAsBackup(HANDLE copy, HANDLE original)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(copy, &information)) return false;
    constexpr DWORD NotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if ((information.dwFileAttributes & NotPlain) != 0 || information.nNumberOfLinks != 1) return false;
    const win32::Sid owner = win32::ownerOf(copy);
    return !owner.empty() && (owner == win32::runningUser() || owner == win32::ownerOf(original));
}

}  // namespace

class RegistryKey {
public:
    explicit RegistryKey(HKEY handle) : handle_(handle) {}
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { registryFunctions().closeKey(handle_); }

    HKEY get() const { return handle_; }

private:
    HKEY handle_;
};

void RegistryKeyCloser::operator()(RegistryKey* key) const noexcept { delete key; }

// ---------------------------------------------------------------------------

RegistryKeyHandle registryOpenKey(const char* subKey, RegAccess access)
{
    const RegistryFunctions& advapi = registryFunctions();
    HKEY handle = nullptr;
    if (!advapi.complete() || advapi.openKey(HKEY_CURRENT_USER, subKey, 0, toSam(access), &handle) != ERROR_SUCCESS) {
        return nullptr;
    }
    return RegistryKeyHandle(new RegistryKey(handle));
}

RegistryKeyHandle registryCreateKey(const char* subKey)
{
    const RegistryFunctions& advapi = registryFunctions();
    HKEY handle = nullptr;
    if (!advapi.complete() || advapi.createKey(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                               KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        return nullptr;
    }
    return RegistryKeyHandle(new RegistryKey(handle));
}

RegResult registryQueryValue(RegistryKey& key, const char* name, void* data, std::uint32_t* size)
{
    // Windows does not promise what a too-small buffer holds after
    // ERROR_MORE_DATA, but callers rely on theirs being left alone; so the
    // value lands in a buffer of our own and is copied only when it fits.
    std::vector<BYTE> staging(std::max<std::uint32_t>(*size, 1));
    DWORD length = *size;
    // A key exists only when the functions were found.
    const LONG status = registryFunctions().queryValue(key.get(), name, nullptr, nullptr, staging.data(), &length);
    if (status == ERROR_SUCCESS) std::copy_n(staging.data(), length, static_cast<BYTE*>(data));
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) *size = length;
    return toRegResult(status);
}

RegResult registryQueryValue(RegistryKey& key, std::string_view name, void* data, std::uint32_t* size)
{
    // The system takes the name NUL-terminated.
    const std::string terminated(name);
    return registryQueryValue(key, terminated.c_str(), data, size);
}

RegResult registrySetString(RegistryKey& key, const char* name, const char* data, std::uint32_t size)
{
    return toRegResult(
        registryFunctions().setValue(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), size));
}

Outcome registryFlush()
{
    const RegistryFunctions& advapi = registryFunctions();
    if (!advapi.complete()) return Outcome::failed("The registry functions of advapi32.dll cannot be loaded");
    const LONG status = advapi.flushKey(HKEY_CURRENT_USER);
    if (status == ERROR_SUCCESS) return {};
    return Outcome::failed("The registry did not take the changes: " +
                           win32::systemMessage(static_cast<DWORD>(status)));
}

std::string registryWriteProblem()
{
    // The system's registry: its own permissions answer each write.
    return {};
}

std::string registryProblem()
{
    // The system's registry is always there; damage to it is not ours to find.
    return {};
}

// ---------------------------------------------------------------------------

// The registry takes care of its own writers.
bool claimRunFiles(const std::vector<std::string>& files, std::string& error, std::vector<std::string>& warnings)
{
    return files::claimForThisRun(files, error, warnings);
}

namespace {

// Why the file at `path` does not open for reading, asked once more without
// waiting (the wait is over already); empty when it opens now.
std::string openProblem(const char* path)
{
    const FileHandle file(orNull(CreateFileW(systemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (file != nullptr) return {};
    const DWORD code = GetLastError();
    // A name the system cannot take, or a file in another program's hands,
    // is there all the same: saying "it does not open" would send the user
    // looking for it.
    if (code == ERROR_INVALID_NAME || code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_BAD_PATHNAME ||
        win32::isInUse(code)) {
        return std::string("Could not open '") + path + "': " + systemMessage(code) + win32::inUseNote(code);
    }
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    // A folder is refused as "access denied", which would send the user
    // looking at permissions.
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return std::string("Cannot read the configuration file '") + path +
           "': " + (folder ? std::string("it is a folder") : systemMessage(code));
}

}  // namespace

bool fileOpensForReading(const char* path, std::string* why)
{
    if (openForReading(path) != nullptr) return true;
    if (why != nullptr) *why = openProblem(path);
    return false;
}

bool copyFileNoOverwrite(const char* source, const char* target, std::string* error)
{
    const std::wstring from = systemPath(source);
    const std::wstring to = systemPath(target);
    if (retryWhileInUse([&] { return CopyFileW(from.c_str(), to.c_str(), TRUE) != FALSE; })) return true;
    if (error != nullptr) {
        const DWORD code = GetLastError();
        *error = std::string("Could not copy '") + source + "' to '" + target + "': " + systemMessage(code) +
                 win32::inUseNote(code);
    }
    return false;
}

bool isCopyOf(const char* copy, const char* original)
{
    // The name itself, never what a link there leads to; each waits while
    // another program holds it, as a backup's reading would.
    const auto open = [](const char* path, DWORD flags) {
        const std::wstring name = systemPath(path);
        FileHandle file;
        win32::retryWhileInUse([&] {
            file.reset(orNull(CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, flags, nullptr)));
            return file != nullptr;
        });
        return file;
    };
    const FileHandle first = open(copy, FILE_FLAG_OPEN_REPARSE_POINT);
    const FileHandle second = open(original, FILE_ATTRIBUTE_NORMAL);
    if (first == nullptr || second == nullptr || !mayStandAsBackup(first.get(), second.get())) return false;
    LARGE_INTEGER firstSize{};
    LARGE_INTEGER secondSize{};
    if (!GetFileSizeEx(first.get(), &firstSize) || !GetFileSizeEx(second.get(), &secondSize) ||
        firstSize.QuadPart != secondSize.QuadPart) {
        return false;
    }
    std::vector<char> left(65536);
    std::vector<char> right(65536);
    for (;;) {
        const DWORD got = readFully(first.get(), left.data(), static_cast<DWORD>(left.size()));
        if (got == FailedRead || readFully(second.get(), right.data(), static_cast<DWORD>(right.size())) != got)
            return false;
        if (got == 0) return true;
        if (std::memcmp(left.data(), right.data(), got) != 0) return false;
    }
}

bool pathExists(const char* path)
{
    WIN32_FIND_DATAW found;
    const FindHandle search(orNull(FindFirstFileW(systemPath(path).c_str(), &found)));
    return search != nullptr;
}

bool createFolder(const char* path) { return CreateDirectoryW(systemPath(path).c_str(), nullptr) != FALSE; }

std::string documentsFolder()
{
    // shell32 is loaded only here, on a first run: linked in, it costs every
    // run the start-up of half the desktop's libraries (doubling the time of
    // a whole conversion under Wine). Only from the system folder, so that a
    // shell32.dll beside the configuration is never loaded.
    using GetSpecialFolderPath = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    static const GetSpecialFolderPath getPath = [] {
        const HMODULE shell = LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (shell == nullptr) return GetSpecialFolderPath{};
        return reinterpret_cast<GetSpecialFolderPath>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHGetSpecialFolderPathA")));
    }();
    char path[MAX_PATH] = {};
    if (getPath == nullptr || !getPath(nullptr, path, CSIDL_PERSONAL, TRUE)) return {};
    return path;
}

char pathSeparator() { return '\\'; }

void prepareReportOutput() { std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ); }

void writeReportLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Windows has no call that fills fresh pages in advance.
void prepareMemoryForWriting(void*, std::size_t) noexcept {}

// Large pages on Windows need a privilege users do not have.
void files::adviseLargePages(void*, std::size_t) noexcept {}

}  // namespace gembroke::platform
