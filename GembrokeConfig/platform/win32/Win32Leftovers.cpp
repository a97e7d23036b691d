#include "platform/win32/Win32Leftovers.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "text/CaseInsensitive.h"
#include "platform/win32/LongPath.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Security.h"

namespace gembroke::platform::win32 {

namespace {

struct FindCloser {
    void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// Deletes the file through a handle opened on the name itself (never on
// what a link leads to), after looking at that very file: nobody can swap
// another in between the look and the delete.
void removeIfOurs(const std::string& path)
{
    // No sharing: a file another process has open is not a dead run's.
    const FileHandle file(orNull(CreateFileW(systemPath(path).c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    BY_HANDLE_FILE_INFORMATION information;
    if (file == nullptr || !GetFileInformationByHandle(file.get(), &information)) return;
    constexpr DWORD NotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if ((information.dwFileAttributes & NotPlain) != 0 || information.nNumberOfLinks != 1) return;
    const Sid& user = runningUser();
    if (user.empty() || ownerOf(file.get()) != user) return;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

bool isOurTemporaryName(std::string_view name)
{
    if (name.size() < 8 || name.size() > 11 || !equalsIgnoringCase(name.substr(0, 3), "gbk")) return false;
    const std::string_view digits = name.substr(3, name.size() - 7);
    return equalsIgnoringCase(name.substr(name.size() - 4), ".tmp") &&
           std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void removeLeftovers(const std::string& folder)
{
    const std::string inFolder = folder.ends_with('\\') || folder.ends_with('/') ? folder : folder + "\\";
    WIN32_FIND_DATAW found;
    const FindHandle search(orNull(FindFirstFileExW(systemPath(inFolder + "gbk*.tmp").c_str(), FindExInfoBasic, &found,
                                                    FindExSearchNameMatch, nullptr, 0)));
    if (search == nullptr) return;
    do {
        // The pattern also matches short (8.3) names of longer ones.
        const std::string name = narrowed(found.cFileName);
        if (isOurTemporaryName(name)) removeIfOurs(inFolder + name);
    } while (FindNextFileW(search.get(), &found));
}

}  // namespace gembroke::platform::win32
