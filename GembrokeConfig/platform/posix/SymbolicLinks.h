// Which symbolic links a run follows. A run as root in a user's folder, or
// any run in a shared one, must not be steered by a link that someone else
// put there: it would read or replace whatever that link names.
#pragma once

#include <sys/stat.h>

#include <string>

namespace gembroke::platform::posix {

// The file that `path` finally names once its chain of symbolic links is
// followed (the last component only; the target need not exist). `path`
// itself when it is not a link. A link is followed when it belongs to the
// running user, or when its owner also owns the file it leads to (the rule
// web servers call SymLinksIfOwnerMatch): the owner of a link can then only
// lead a run to files that are theirs anyway. Root is held to the same rule.
// A link that fails it (or a loop) is where the chain stops; reads and saves
// refuse it.
std::string followSymlinks(const std::string& path);

// Why followSymlinks stopped at the link `path` whose lstat() is
// `linkStatus`: a sentence naming the path, meant to follow "ERROR: ".
std::string linkRefusal(const std::string& path, const struct stat& linkStatus);

}  // namespace gembroke::platform::posix
