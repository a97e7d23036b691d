// The Windows back end's turns on configuration folders (claimForThisRun and
// releaseClaim of platform/FileAccess.h): a named mutex per folder and user.
//
// - The name is made of the user's SID and the folder's identity (the volume
//   serial number and file index of the folder itself), so every spelling of
//   one folder (case, short names, "..", a linked folder) meets one mutex,
//   and nothing is ever created in the folder for it.
// - It lives in Global\, so that runs of one user in different sessions (a
//   scheduled task beside the desktop) take turns too; its security lets no
//   other account open, wait on or hold it. Runs of different users on one
//   folder do not take turns: each has a mutex of its own.
// - Windows hands a dead run's mutex to the next waiter (WAIT_ABANDONED), so
//   a killed run never blocks the next.
// - A name that another account took first (an object we may not open, or
//   one of another type, or a mutex not owned by this user) is not waited
//   for: the run goes on without that turn and says so.
#pragma once

#include <cstdint>
#include <string>

namespace gembroke::platform::win32 {

struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

// The identity of the folder that holds (or would hold) the file at `path`;
// false when that folder cannot be opened (it does not exist, say).
bool identityOfFolderOf(const std::string& path, FolderIdentity& identity);

// The name of the mutex that stands for the running user's turn on the
// folder.
std::string runLockName(const FolderIdentity& identity);

// True the first time it is asked for the folder holding `path` while this
// run really holds that folder's turn (not one it went on without): the one
// moment a save there may clear what killed runs left behind.
bool firstWriteUnderRunLock(const std::string& path);

}  // namespace gembroke::platform::win32
