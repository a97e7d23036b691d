// What a path holds, told without opening it, and the messages that name a
// file: shared by the reads, the atomic replace and the backup copy.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/FileAccess.h"

namespace gembroke::platform::posix {

// "<what> '<path>': <the system's reason>".
std::string describe(const std::string& what, const std::string& path, int error);
// The folder part of a path: "." without one.
std::string folderOf(const std::string& path);

files::FileStamp stampOf(const struct stat& status);
// The version of the file now at `path` (links followed); an absent stamp
// when there is none. False when that cannot be told.
bool currentStamp(const std::string& path, files::FileStamp& stamp);

// "'<path>' is a folder, not a regular file" and the like.
std::string notRegular(const std::string& path, mode_t mode);
// Checks what is at `path` without opening it: opening a named pipe can
// block, and opening a device can have effects of its own. Empty when it
// is a regular file or missing (`exists` tells which); else why it is
// refused.
std::string examine(const std::string& path, bool& exists, struct stat& status);

}  // namespace gembroke::platform::posix
