#include "platform/win32/Win32RunLock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/FileAccess.h"
#include "platform/win32/LongPath.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Security.h"

namespace gembroke::platform {

namespace {

using win32::FileHandle;
using win32::FolderIdentity;
using win32::folderOf;
using win32::orNull;

// A mutex is its owning thread's until that thread lets it go; closing the
// handle alone would leave it held until the thread ends.
struct TurnEnder {
    void operator()(HANDLE mutex) const noexcept
    {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
};
using HeldMutex = std::unique_ptr<void, TurnEnder>;

struct Turn {
    FolderIdentity folder;
    HeldMutex mutex;       // null: the run went on without the turn
    bool cleared = false;  // a save here has cleared the leftovers
};

std::vector<Turn>& turns()
{
    static std::vector<Turn> all;
    return all;
}

Turn* turnOn(const FolderIdentity& folder)
{
    for (Turn& turn : turns()) {
        if (turn.folder == folder) return &turn;
    }
    return nullptr;
}

enum class Outcome { Held, WentWithout, Busy };

// Why a name that someone else's object holds cannot be our turn.
std::string takenBecause(DWORD code)
{
    if (code == ERROR_INVALID_HANDLE) return "its lock's name is taken by an object that is not a mutex";
    if (code == ERROR_ACCESS_DENIED) return "its lock's name is taken by another account's object (access denied)";
    return "its lock cannot be made (" + win32::systemMessage(code) + ")";
}

Outcome takeTurn(const FolderIdentity& folder, ULONGLONG giveUp, HeldMutex& held, std::string& why)
{
    win32::PrivateSecurity security;
    if (security.attributes() == nullptr) {
        why = "the account this program runs as cannot be looked up";
        return Outcome::WentWithout;
    }
    FileHandle mutex(CreateMutexA(security.attributes(), FALSE, win32::runLockName(folder).c_str()));
    if (mutex == nullptr) {
        why = takenBecause(GetLastError());
        return Outcome::WentWithout;
    }
    // A mutex made first by another account, with a security that lets us
    // in, would otherwise let that account hold every run up.
    if (win32::ownerOf(mutex.get()) != win32::runningUser()) {
        why = "its lock's name is taken by a mutex of another account";
        return Outcome::WentWithout;
    }
    const ULONGLONG now = GetTickCount64();
    switch (WaitForSingleObject(mutex.get(), now >= giveUp ? 0 : static_cast<DWORD>(giveUp - now))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its last holder died: the file is as that run left it, whole
        held.reset(mutex.release());
        return Outcome::Held;
    case WAIT_TIMEOUT:
        return Outcome::Busy;
    default:
        why = takenBecause(GetLastError());
        return Outcome::WentWithout;
    }
}

}  // namespace

namespace win32 {

bool identityOfFolderOf(const std::string& path, FolderIdentity& identity)
{
    // The folder itself, through whatever links lead to it: every way of
    // naming it ends at one file index.
    const std::string folder = folderOf(files::absoluteFilePath(path));
    const FileHandle handle(orNull(CreateFileW(systemPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    BY_HANDLE_FILE_INFORMATION information;
    if (handle == nullptr || !GetFileInformationByHandle(handle.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    return true;
}

std::string runLockName(const FolderIdentity& identity)
{
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, "-%08llx-%016llx", static_cast<unsigned long long>(identity.volume),
                  static_cast<unsigned long long>(identity.index));
    return "Global\\GembrokeConfig-" + sidText(runningUser()) + numbers;
}

bool firstWriteUnderRunLock(const std::string& path)
{
    FolderIdentity folder;
    if (!identityOfFolderOf(path, folder)) return false;
    Turn* turn = turnOn(folder);
    if (turn == nullptr || turn->mutex == nullptr || turn->cleared) return false;
    turn->cleared = true;
    return true;
}

}  // namespace win32

namespace files {

bool claimForThisRun(const std::vector<std::string>& paths, std::string& error, std::vector<std::string>& warnings)
{
    // A folder that cannot be opened has nothing this run could replace.
    std::vector<std::pair<FolderIdentity, std::string>> wanted;
    for (const std::string& path : paths) {
        FolderIdentity folder;
        if (!path.empty() && win32::identityOfFolderOf(path, folder) && turnOn(folder) == nullptr) {
            wanted.emplace_back(folder, path);
        }
    }
    // One order for every run, however its paths were spelled or ordered.
    std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    wanted.erase(
        std::unique(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        wanted.end());

    const long waitMs = fault::lockWaitMilliseconds(20000);
    const ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(waitMs);
    for (const auto& [folder, path] : wanted) {
        HeldMutex mutex;
        std::string why;
        switch (takeTurn(folder, giveUp, mutex, why)) {
        case Outcome::Held:
            break;
        case Outcome::WentWithout:
            warnings.push_back("Runs of this program on '" + folderOf(absoluteFilePath(path)) +
                               "' cannot take turns: " + why + "; going on without waiting for them");
            break;
        case Outcome::Busy:
            error = "'" + path + "' is in use by another run of this program; gave up waiting after " +
                    std::to_string((waitMs + 999) / 1000) + " s";
            return false;
        }
        turns().push_back({folder, std::move(mutex)});
    }
    return true;
}

bool claimForThisRun(const std::string& path, std::string& error)
{
    // The run's start has said any warning about this folder already.
    std::vector<std::string> warnings;
    return claimForThisRun(std::vector<std::string>{path}, error, warnings);
}

void releaseClaim(const std::string& path)
{
    FolderIdentity folder;
    if (!win32::identityOfFolderOf(path, folder)) return;
    std::erase_if(turns(), [&](const Turn& turn) { return turn.folder == folder; });
}

}  // namespace files

}  // namespace gembroke::platform
