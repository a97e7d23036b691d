#include "platform/posix/AtomicFile.h"
#include "platform/posix/FileOwnership.h"

#include "platform/posix/FileFacts.h"
#include "platform/posix/RunLock.h"
#include "platform/posix/TemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace gembroke::platform::posix {

bool createFoldersAbove(const std::string& path, mode_t mode)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), mode) == 0) {
            giveToFolderOwner(folder);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

namespace {

// Makes `folder` (mode 0700) so that it appears with this run's turn on it
// already held: it is made under a temporary name, its turn taken, and only
// then renamed into place, never over a folder that appeared meanwhile (that
// one is then used as it is). A run that starts once it is there waits for
// this one there, instead of going ahead beside it.
bool makeHeldFolder(const std::string& folder)
{
#ifdef __linux__
    std::string temporary = temporaryTemplate(folderOf(folder));
    if (::mkdtemp(temporary.data()) == nullptr) return false;
    giveToFolderOwner(temporary);
    holdNewFolder(temporary);
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) return true;
    const int cause = errno;
    endTurnOn(temporary);
    ::rmdir(temporary.c_str());
    errno = cause;
    return cause == EEXIST;
#else
    if (::mkdir(folder.c_str(), 0700) == 0) {
        giveToFolderOwner(folder);
        return true;
    }
    return errno == EEXIST;
#endif
}

}  // namespace

bool createHeldFoldersAbove(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat status {};
        if (::lstat(folder.c_str(), &status) == 0) continue;
        if (errno != ENOENT || !makeHeldFolder(folder)) return false;
    }
    return true;
}

}  // namespace gembroke::platform::posix
