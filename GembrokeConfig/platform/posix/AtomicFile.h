// The POSIX side of whole-file access (platform/FileAccess.h: reads and the
// atomic replace, for the INI engine and the registry mirror) and the backup
// copy that stands in for CopyFileA. Each lives in a file of its own
// (FileReads, AtomicReplace, BackupCopy, NewFolders, FileOwnership); every
// system call among them that writes a file goes through WriteCalls.h, so
// that failures can be provoked in one place (platform/FaultInjection.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace gembroke::platform::posix {

// Creates the folders above `path` that are missing, with `mode` (less the
// umask), each given to the owner of the folder it is made in. False when
// one cannot be made.
bool createFoldersAbove(const std::string& path, mode_t mode);

// The same for private folders (mode 0700), each of which appears with this
// run's turn on it held (see RunLock.h), as the folders of a file that this
// run alone has been taking turns on, through the folder above them.
bool createHeldFoldersAbove(const std::string& path);

// Copies the regular file `source` to `target`, never over an existing
// target: the bytes go to a temporary file in the target's folder, which is
// synced and then linked under the target's name, so that the target is
// either absent or complete, even after a crash. The copy gets the source's
// owner and group (where this run may give them), permission bits, POSIX
// ACL, extended attributes and times. A source that is not a regular file
// is refused before it is opened. On failure nothing new is left behind, `error`
// says what went wrong and the result is false.
bool copyFileExclusively(const std::string& source, const std::string& target, std::string& error);

}  // namespace gembroke::platform::posix
