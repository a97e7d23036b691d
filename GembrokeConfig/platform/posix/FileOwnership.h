// Who owns a file this program makes, and what it carries over from the file
// it replaces or copies.
#pragma once

#include <sys/stat.h>

#include <string>

namespace gembroke::platform::posix {

// Root creating a file or folder in a user's folder gives it to the owner
// of that folder, as the user's own run would have made it. Anyone else's
// new files are theirs already. The first form tells whether the open
// file changed hands; the second takes a folder this run has just made.
bool giveToFolderOwner(int fd, const std::string& folder);
void giveToFolderOwner(const std::string& path);

// Carries the owner and group of a file over to its replacement or copy.
// Only root may give a file away; others keep what they may (their group,
// when they are in the old file's), and the file stays theirs otherwise.
void carryOwner(int fd, const struct stat& from);

// Carries the extended attributes over, POSIX ACLs among them (they are the
// attribute system.posix_acl_access), after the permission bits: an ACL
// sets the group bits itself. An attribute this run may not set, or the
// file system cannot hold, is left out, as cp --preserve=all would leave it.
void carryAttributes(int from, int to);

}  // namespace gembroke::platform::posix
