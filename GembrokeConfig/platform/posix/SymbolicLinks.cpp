#include "platform/posix/SymbolicLinks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace gembroke::platform::posix {

namespace {

// Whether the link at `link` may be followed (see followSymlinks). The file
// it leads to is asked with stat(), so the whole chain's end counts: a link
// of the user's to a link of root's to a root-only file leads to root's file.
bool trustedLink(const std::string& link, const struct stat& linkStatus)
{
    if (linkStatus.st_uid == ::geteuid()) return true;
    struct stat target {};
    return ::stat(link.c_str(), &target) == 0 && target.st_uid == linkStatus.st_uid;
}

}  // namespace

std::string linkRefusal(const std::string& path, const struct stat& linkStatus)
{
    if (!trustedLink(path, linkStatus)) {
        return "'" + path + "' is a symbolic link that belongs to another user (" + std::to_string(linkStatus.st_uid) +
               ") and does not lead to a file of theirs; it is not followed";
    }
    return "Could not follow '" + path + "': " + std::strerror(ELOOP);
}

std::string followSymlinks(const std::string& path)
{
    std::string current = path;
    // The kernel's own limit on a chain of links; a loop ends here too and
    // is then refused where the file is read or replaced.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        if (!trustedLink(current, status)) break;
        std::vector<char> target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) break;
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.empty()) break;
        if (next.front() != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace gembroke::platform::posix
