// What the Windows back end shares between its registry and shell functions
// (Win32Platform.cpp) and its file access (Win32Files.cpp): handles that close
// themselves, and the system's own words for an error code.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace gembroke::platform::win32 {

struct FileHandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, FileHandleCloser>;

// INVALID_HANDLE_VALUE is the failure value of CreateFileA and
// FindFirstFileA; a unique_ptr only knows null, so failures are turned into
// null here.
inline HANDLE orNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

// What FormatMessageA says about a system error code, without the line
// break and the full stop it ends in.
inline std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace gembroke::platform::win32
