// Who owns a file this program makes, and what it carries over from the file
// it replaces or copies.
#pragma once

#include <sys/stat.h>

namespace gembroke::platform::posix {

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
