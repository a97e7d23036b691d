#include "platform/win32/Win32TempFile.h"

#include <cstdio>

#include "platform/win32/LongPath.h"

namespace gembroke::platform::win32 {

FileHandle createTemporaryFile(const std::string& folder, std::string& name)
{
    const std::string prefix = folder + (folder.ends_with('\\') || folder.ends_with('/') ? "" : "\\") + "gbk";
    // Starting from the clock spreads the runs of a busy folder over the
    // names, as GetTempFileName does.
    const DWORD start = GetTickCount() & 0xFFFF;
    for (DWORD step = 0; step <= 0xFFFF; ++step) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04lX", static_cast<unsigned long>((start + step) & 0xFFFF));
        name = prefix + digits + ".tmp";
        FileHandle file(orNull(CreateFileW(systemPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr)));
        if (file != nullptr) return file;
        // A folder of that name answers "access denied"; any other error is
        // the folder's, and another name would not help.
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS &&
            !(code == ERROR_ACCESS_DENIED && GetFileAttributesW(systemPath(name).c_str()) != INVALID_FILE_ATTRIBUTES)) {
            name.clear();
            SetLastError(code);
            return nullptr;
        }
    }
    name.clear();
    SetLastError(ERROR_FILE_EXISTS);
    return nullptr;
}

}  // namespace gembroke::platform::win32
