// The temporary file a save writes before it takes the target's place.
// GetTempFileName cannot make one in a folder whose path is longer than
// MAX_PATH - 14 characters, so the name is chosen here, the way it chooses
// one: "gbk", four hexadecimal digits, ".tmp".
#pragma once

#include <string>

#include "platform/win32/Win32Error.h"

namespace gembroke::platform::win32 {

// A new, empty file of such a name in `folder`, open for writing only by
// this run. Made only where no file of that name exists, so nothing else is
// ever taken over. `name` is set to its path spelled from `folder` as given.
// Null, with the last error set, when none can be made.
FileHandle createTemporaryFile(const std::string& folder, std::string& name);

}  // namespace gembroke::platform::win32
