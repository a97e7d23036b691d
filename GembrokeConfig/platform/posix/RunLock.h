// The POSIX side of a run's turns (files::claimForThisRun in FileAccess.h).
//
// A turn is an flock() on a lock file in a folder private to the running
// user: $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else
// may enter, else ${TMPDIR:-/tmp}/gembroke-<uid>, made with mode 0700 when
// missing and checked the same way. So no other user can make, hold, swap or
// redirect a lock of ours, and the system releases it when a run dies,
// however it dies. The lock file is named after the device and inode of the
// configuration's folder, so every spelling of one folder (a linked folder,
// a bind mount, "..") meets one lock. Runs of different users therefore do
// not take turns; the lost-update guard of the save still refuses to drop
// another run's change.
//
// A file whose folder does not exist yet (the registry mirror's before its
// first save) takes the turn of the nearest folder above it that exists:
// the folder it would be made in. Two first runs then meet there; a run that
// starts once the folder is made takes the folder's own turn, and if one was
// made while this run waited, this run takes that turn too before it goes
// on. The folders this run makes for such a file appear with their turns
// already held (createHeldFoldersAbove in AtomicFile.h), so that a run that
// starts meanwhile meets this one there.
#pragma once

#include <string>

namespace gembroke::platform::posix {

// Whether this run holds the turn on `folder` (an existing folder): nothing
// of this user's other runs can be under way there.
bool holdsTurnOn(const std::string& folder);

// Takes the turn on a folder that this run has just made under a name no
// other run looks at, without waiting; and ends a turn on a folder.
void holdNewFolder(const std::string& folder);
void endTurnOn(const std::string& folder);

// Ends every turn this process holds and forgets its lock folder. A run
// ends within moments; a test process lives on, and a turn it kept on a
// folder that a test then removed would be met by a new folder that the file
// system gives the same inode, or its locks would stay in a folder that a
// later test no longer names.
void endAllTurnsForTesting();

}  // namespace gembroke::platform::posix
