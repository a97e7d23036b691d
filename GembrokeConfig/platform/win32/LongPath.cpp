/*
 * Converts paths between the ANSI code page and wide text, and splits off a path's folder by its
 * text alone. systemPath widens a path, has fullPath measure its absolute form, and adds a prefix
 * only when that form is long. A conversion the system refuses yields an empty text.
 */
#include "platform/win32/LongPath.h"

#include <windows.h>

namespace gembroke::platform::win32 {

namespace {

// CreateDirectory leaves room for an 8.3 name below the folder it makes.
constexpr std::size_t ShortEnough = MAX_PATH - 12;

bool hasPrefix(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::wstring widened(const std::string& path)
{
    // The conversion call treats a size of 0 as an error.
    if (path.empty()) return {};
    const int size = static_cast<int>(path.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0);
    if (needed <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.data(), needed);
    return wide;
}

std::string narrowed(const std::wstring& path)
{
    if (path.empty()) return {};
    const int size = static_cast<int>(path.size());
    // Characters the code page lacks are replaced without notice, so such a path names another
    // file afterwards.
    const int needed = WideCharToMultiByte(CP_ACP, 0, path.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.data(), size, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::wstring fullPath(const std::wstring& path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // The first call counts the terminating null, this one does not: "C:\a" gives 5, then 4. A
    // length of 5 or more means the path grew between the calls.
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return full;
}

std::wstring systemPath(const std::string& path)
{
    const std::wstring wide = widened(path);
    // "\\?\" and the device namespace "\\.\" are the system's own forms
    // already; nothing in them may be rewritten.
    if (hasPrefix(wide, L"\\\\?\\") || hasPrefix(wide, L"\\\\.\\")) return wide;
    const std::wstring full = fullPath(wide);
    // A failed fullPath has size 0 and leaves here too.
    if (full.size() < ShortEnough) return wide;
    // Dropping both backslashes turns \\server\share\x into \\?\UNC\server\share\x.
    if (hasPrefix(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return wide;
}

std::string folderOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return ".";
    // "C:\name": the root keeps its separator.
    if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
    // "C:\a\b.ini" gives "C:\a", without the separator.
    return path.substr(0, separator);
}

}  // namespace gembroke::platform::win32
