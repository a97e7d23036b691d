// When the Windows back end follows a link (a symbolic link or a junction:
// a reparse point that stands for another name) at a file it reads,
// replaces, backs up or deletes. A link is followed when the running user
// owns it, or when its owner also owns the file it leads to (what web
// servers call SymLinksIfOwnerMatch); otherwise it is refused, so that no
// other account can steer a run at a file that account could not touch
// itself. Administrators are no exception.
//
// The decision is a pure function of what the system says, so that it can
// be tested as a table: Wine shows a link of the Unix file system to a
// Windows program as a plain file, without the reparse flag or tag.
#pragma once

#include <string>

#include "platform/win32/Win32Security.h"

namespace gembroke::platform::win32 {

struct LinkFacts {
    bool link = false;  // the name itself is a symbolic link or a junction
    Sid linkOwner;      // the link's owner
    Sid runningUser;
    Sid finalOwner;  // the owner of the file it leads to; empty when it leads nowhere
};

enum class LinkVerdict { NotALink, Follow, Refuse };

LinkVerdict judgeLink(const LinkFacts& facts);

// For a file about to be read or replaced: `followed` becomes the path of the
// file to use, `path` itself or, for a link that may be followed, the file it
// leads to (so the link stays a link). False, with `error` meant to follow
// "ERROR: ", for a link that is refused or leads nowhere. Nothing at `path`
// is no link: true, with `path`.
bool followLink(const std::string& path, std::string& followed, std::string& error);

}  // namespace gembroke::platform::win32
