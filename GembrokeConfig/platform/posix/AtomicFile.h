// The POSIX side of whole-file access (platform/FileAccess.h: reads and the
// atomic replace, for the INI engine and the registry mirror) and the backup
// copy that stands in for CopyFileA. Every system call that writes a file
// lives in AtomicFile.cpp, so that failures can be provoked in one place
// (platform/FaultInjection.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace gembroke::platform::posix {

// The file that `path` finally names once its chain of symbolic links is
// followed (the last component only; the target need not exist). `path`
// itself when it is not a link.
std::string followSymlinks(const std::string& path);

// Copies the regular file `source` to `target`, never over an existing
// target: the bytes go to a temporary file in the target's folder, which is
// synced and then linked under the target's name, so that the target is
// either absent or complete, even after a crash. The copy gets the source's
// permission bits and times. On failure nothing new is left behind, `error`
// says what went wrong and the result is false.
bool copyFileExclusively(const std::string& source, const std::string& target, std::string& error);

}  // namespace gembroke::platform::posix
