// The Windows back end: the registry, copy and shell operations are the Win32
// functions that Platform.h names, so a configuration written here is exactly
// what Gembroke itself reads. Only the handles are wrapped, so that none can
// leak on any path. INI files go through the portable engine (platform/ini)
// on top of Win32Files.cpp.
#include "platform/Platform.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace gembroke::platform {

namespace {

REGSAM toSam(RegAccess access)
{
    switch (access) {
    case RegAccess::Read: return KEY_READ;
    case RegAccess::Write: return KEY_WRITE;
    case RegAccess::All: return KEY_ALL_ACCESS;
    }
    return KEY_READ;
}

RegResult toRegResult(LONG status)
{
    switch (status) {
    case ERROR_SUCCESS: return RegResult::Success;
    case ERROR_FILE_NOT_FOUND: return RegResult::FileNotFound;
    case ERROR_ACCESS_DENIED: return RegResult::AccessDenied;
    case ERROR_INVALID_DATA: return RegResult::InvalidData;
    case ERROR_MORE_DATA: return RegResult::MoreData;
    default: return RegResult::Failed;
    }
}

struct FileHandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, FileHandleCloser>;

struct FindHandleCloser {
    void operator()(HANDLE handle) const noexcept { FindClose(handle); }
};
using FindHandle = std::unique_ptr<void, FindHandleCloser>;

// INVALID_HANDLE_VALUE is the failure value of both functions below; a
// unique_ptr only knows null, so failures are turned into null here.
HANDLE orNull(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

class RegistryKey {
public:
    explicit RegistryKey(HKEY handle) : handle_(handle) {}
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { RegCloseKey(handle_); }

    HKEY get() const { return handle_; }

private:
    HKEY handle_;
};

void RegistryKeyCloser::operator()(RegistryKey* key) const noexcept
{
    delete key;
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

RegistryKeyHandle registryOpenKey(const char* subKey, RegAccess access)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, toSam(access), &handle) != ERROR_SUCCESS) {
        return nullptr;
    }
    return RegistryKeyHandle(new RegistryKey(handle));
}

RegistryKeyHandle registryCreateKey(const char* subKey)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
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
    const LONG status = RegQueryValueExA(key.get(), name, nullptr, nullptr, staging.data(), &length);
    if (status == ERROR_SUCCESS) std::copy_n(staging.data(), length, static_cast<BYTE*>(data));
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) *size = length;
    return toRegResult(status);
}

RegResult registrySetString(RegistryKey& key, const char* name, const char* data, std::uint32_t size)
{
    return toRegResult(RegSetValueExA(key.get(), name, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(data), size));
}

bool registryFlush()
{
    return RegFlushKey(HKEY_CURRENT_USER) == ERROR_SUCCESS;
}

std::string registryProblem()
{
    // The system's registry is always there; damage to it is not ours to find.
    return {};
}

// ---------------------------------------------------------------------------

bool fileOpensForReading(const char* path)
{
    // The share modes of fopen "r"; without FILE_FLAG_BACKUP_SEMANTICS a
    // folder does not open, as fopen would refuse it too.
    const FileHandle file(orNull(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return file != nullptr;
}

bool copyFileNoOverwrite(const char* source, const char* target)
{
    return CopyFileA(source, target, TRUE) != FALSE;
}

bool pathExists(const char* path)
{
    WIN32_FIND_DATAA found;
    const FindHandle search(orNull(FindFirstFileA(path, &found)));
    return search != nullptr;
}

bool createFolder(const char* path)
{
    return CreateDirectoryA(path, nullptr) != FALSE;
}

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

char pathSeparator()
{
    return '\\';
}

}  // namespace gembroke::platform
