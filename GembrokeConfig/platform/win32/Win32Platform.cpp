// The Windows back end: each operation is the Win32 function that Platform.h
// names, so a configuration written here is exactly what Gembroke itself
// reads. Only the handles are wrapped, so that none can leak on any path.
#include "platform/Platform.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace gembroke::platform {

namespace {

// The profile and registry functions count in DWORDs; a larger buffer is
// simply used up to what a DWORD can say.
DWORD toDword(std::size_t size)
{
    return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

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

// What FormatMessageA says about a system error code, without the line
// break and the full stop it ends in.
std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

// Section names as the profile functions match them: without regard to ASCII
// case, and without the spaces around a name passed in.
std::string_view trimSpaces(std::string_view name)
{
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

constexpr DWORD FailedRead = MAXDWORD;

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

std::uint32_t profileReadInt(const char* section, const char* key, int defaultValue,
                             const char* file)
{
    return GetPrivateProfileIntA(section, key, defaultValue, file);
}

std::size_t profileReadString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, std::size_t capacity, const char* file)
{
    // Windows would write the terminating NUL even into a buffer of size 0.
    if (capacity == 0) return 0;
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, toDword(capacity), file);
}

bool profileWriteString(const char* section, const char* key, const char* value,
                        const char* file)
{
    return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}

bool profileHasSection(const char* section, const char* file)
{
    if (section == nullptr) return false;
    // The names come as one block of NUL-terminated texts; a block that does
    // not fit comes back cut, with the length capacity-2.
    std::vector<char> names(4096);
    DWORD length = 0;
    for (;;) {
        length = GetPrivateProfileSectionNamesA(names.data(), toDword(names.size()), file);
        if (length + 2 < names.size() || names.size() >= (1u << 26)) break;
        names.resize(names.size() * 4);
    }
    const std::string_view wanted = trimSpaces(section);
    for (std::size_t at = 0; at < length;) {
        const std::string_view name(names.data() + at);
        if (sameNameIgnoringCase(name, wanted)) return true;
        at += name.size() + 1;
    }
    return false;
}

std::string profileProblem(const char*)
{
    // The system's functions read and edit every file they can open, UTF-16
    // text included (as Unicode).
    return {};
}

bool profileFlush()
{
    // Every write has already reached its file, each one reported on its own;
    // this only drops the system's cached copy. The call's result says nothing
    // about our writes (it comes back FALSE even when all is well).
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr);
    return true;
}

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

bool copyFileNoOverwrite(const char* source, const char* target, std::string* error)
{
    if (CopyFileA(source, target, TRUE) != FALSE) return true;
    if (error != nullptr) {
        *error = std::string("Could not copy '") + source + "' to '" + target + "': " + systemMessage(GetLastError());
    }
    return false;
}

bool isCopyOf(const char* copy, const char* original)
{
    const DWORD attributes = GetFileAttributesA(copy);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    const FileHandle first(orNull(CreateFileA(copy, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    const FileHandle second(orNull(CreateFileA(original, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (first == nullptr || second == nullptr) return false;
    LARGE_INTEGER firstSize{};
    LARGE_INTEGER secondSize{};
    if (!GetFileSizeEx(first.get(), &firstSize) || !GetFileSizeEx(second.get(), &secondSize) ||
        firstSize.QuadPart != secondSize.QuadPart) {
        return false;
    }
    std::vector<char> left(65536);
    std::vector<char> right(65536);
    for (;;) {
        const DWORD got = readFully(first.get(), left.data(), toDword(left.size()));
        if (got == FailedRead || readFully(second.get(), right.data(), toDword(right.size())) != got) return false;
        if (got == 0) return true;
        if (std::memcmp(left.data(), right.data(), got) != 0) return false;
    }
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
    char path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE)) return {};
    return path;
}

char pathSeparator()
{
    return '\\';
}

}  // namespace gembroke::platform
