#include "platform/posix/AtomicFile.h"

#include "platform/FileAccess.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileFacts.h"
#include "platform/posix/FileOwnership.h"
#include "platform/posix/RunLock.h"
#include "platform/posix/SymbolicLinks.h"
#include "platform/posix/TemporaryFile.h"
#include "platform/posix/WriteCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gembroke::platform::posix {

namespace {

// Opens the regular file that a copy is made of, `status` its state: the
// descriptor, or -1 with `error` saying why.
int openSource(const std::string& source, struct stat& status, std::string& error)
{
    bool exists = false;
    struct stat checked {};
    if (error = examine(source, exists, checked); !error.empty()) return -1;
    if (!exists) {
        error = describe("Could not read", source, ENOENT);
        return -1;
    }
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (from.get() < 0) {
        error = describe("Could not read", source, errno);
        return -1;
    }
    if (::fstat(from.get(), &status) != 0) {
        error = describe("Could not read", source, errno);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = notRegular(source, status.st_mode);
        return -1;
    }
    return from.release();
}

// Fills the temporary file with the source's bytes, owner, mode, attributes
// and times, and closes it. errno tells why when the result is false.
bool writeCopy(int from, const struct stat& status, TemporaryFile& to)
{
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (!copyBytes(from, to.fd())) return false;
    // Flushed while still this user's and 0600, as a save's file is.
    if (fsyncCall(to.fd()) != 0) return false;
    carryOwner(to.fd(), status);
    if (::fchmod(to.fd(), status.st_mode & 07777) != 0) return false;
    carryAttributes(from, to.fd());
    if (::futimens(to.fd(), times) != 0) return false;
    if (fsyncCall(to.fd()) != 0) return false;
    return to.close();
}

// Puts the complete copy under the target's name, never over a file that
// is there. errno tells why when the result is false.
bool putInPlace(TemporaryFile& copy, const std::string& target)
{
    if (linkCall(copy.path().c_str(), target.c_str()) == 0) {
        copy.remove();
        return true;
    }
    if (!noHardLinksHere(errno)) return false;
    // Without hard links the name is claimed first (O_EXCL: never a file
    // that appeared since the check before the copy) and the complete copy
    // renamed over the claim; only a crash between the two leaves an empty
    // file there.
    FileDescriptor claim(claimCall(target.c_str()));
    if (claim.get() < 0) return false;
    ::close(claim.release());
    if (renameCall(copy.path().c_str(), target.c_str()) != 0) {
        const int cause = errno;
        ::unlink(target.c_str());
        errno = cause;
        return false;
    }
    copy.commit();
    return true;
}

}  // namespace

bool copyFileExclusively(const std::string& sourcePath, const std::string& target, std::string& error)
{
    const std::string source = followSymlinks(sourcePath);
    struct stat status {};
    const FileDescriptor from(openSource(source, status, error));
    if (from.get() < 0) return false;
    // Refused here without any work; link() below also refuses a target that
    // appears meanwhile.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        error = describe("Could not create", target, EEXIST);
        return false;
    }

    // The copy's folder may be another than the source's: this run takes its
    // turn there too, for the copy's length unless it had it already.
    const std::string folder = folderOf(target);
    const bool hadTurn = holdsTurnOn(folder);
    if (std::string busy; !files::claimForThisRun(target, busy)) {
        error = "Could not create '" + target + "': " + busy;
        return false;
    }
    struct TurnEnd {
        const std::string& target;
        bool keep;
        ~TurnEnd()
        {
            if (!keep) files::releaseClaim(target);
        }
    } turnEnd{target, hadTurn};

    // Written in place, a copy cut short by a crash would sit under the
    // target's name looking like a backup, and refuse the next run's backup.
    TemporaryFile to;
    if (!to.create(folder, error)) return false;
    if (!writeCopy(from.get(), status, to)) {
        error = describe("Could not copy '" + source + "' to", target, errno);
        return false;
    }
    if (!putInPlace(to, target)) {
        error = describe("Could not create", target, errno);
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace gembroke::platform::posix
