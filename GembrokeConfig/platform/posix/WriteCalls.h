// The system calls that put bytes and names on the disk, for every file this
// program writes. In test builds the fault seam (platform/FaultInjection.h)
// makes one of them fail as the system would (the caller's own handling of
// the result is what a test then sees), or kills the process there; otherwise
// each is the plain call. A new call that writes a file belongs here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace gembroke::platform::posix {

int fsyncCall(int fd);
int renameCall(const char* from, const char* to);
int linkCall(const char* from, const char* to);
// Opens a new file under `path` only if nothing has that name. The seam's
// race makes another process take the name just before.
int claimCall(const char* path);

// Writes every byte, going on after a short write. errno tells why when the
// result is false.
bool writeAll(int fd, std::string_view bytes);
// Copies the rest of `from` to `to`.
bool copyBytes(int from, int to);

// Makes a rename or link in the folder durable. Only durability is at stake,
// so a failure here fails nothing.
void syncFolder(const std::string& folder);

// link() errors of file systems that have no hard links (FAT, some network
// shares), as opposed to a target that is in the way.
bool noHardLinksHere(int error);

}  // namespace gembroke::platform::posix
