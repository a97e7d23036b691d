// What a killed save leaves behind on Windows: its temporary file, named by
// GetTempFileNameA "gbk<hex>.tmp", holding some or all of the new
// configuration. The next save into the folder clears them, under the
// folder's turn, so that no run of ours is writing one meanwhile.
#pragma once

#include <string>
#include <string_view>

namespace gembroke::platform::win32 {

// Whether `name` is one GetTempFileNameA makes with our prefix: "gbk", one to
// four hexadecimal digits, ".tmp" (in any case, as Windows names match).
bool isOurTemporaryName(std::string_view name);

// Deletes from `folder` each file of such a name that this program could
// have made: a plain file (no folder, no link or other reparse point, one
// name only) owned by the running user and open in no other process. Call
// only while this run holds the folder's turn; errors are ignored (what
// stays is only taking room).
void removeLeftovers(const std::string& folder);

}  // namespace gembroke::platform::win32
