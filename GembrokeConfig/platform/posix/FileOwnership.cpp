#include "platform/posix/FileOwnership.h"

#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileFacts.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace gembroke::platform::posix {

void carryOwner(int fd, const struct stat& from)
{
    if (::fchown(fd, from.st_uid, from.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), from.st_gid);
    }
}

void carryAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size <= 0) return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        value.resize(static_cast<std::size_t>(length) + 1);
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0) continue;
        [[maybe_unused]] const int ignored = ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

bool giveToFolderOwner(int fd, const std::string& folder)
{
    if (::geteuid() != 0) return false;
    struct stat owner {};
    struct stat current {};
    if (::stat(folder.c_str(), &owner) != 0 || ::fstat(fd, &current) != 0) return false;
    if (owner.st_uid == current.st_uid && owner.st_gid == current.st_gid) return false;
    return ::fchown(fd, owner.st_uid, owner.st_gid) == 0;
}

void giveToFolderOwner(const std::string& path)
{
    if (::geteuid() != 0) return;
    // Opened, not named: between the mkdir and now, the owner of the folder
    // around it may have put something else at the name, such as a hard link
    // to a file of root's. Only a folder, not a link to one, and still root's
    // own, as the mkdir left it, changes hands.
    const FileDescriptor made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (made.get() < 0 || ::fstat(made.get(), &status) != 0 || status.st_uid != 0) return;
    giveToFolderOwner(made.get(), folderOf(path));
}

}  // namespace gembroke::platform::posix
