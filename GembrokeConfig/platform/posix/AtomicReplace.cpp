#include "platform/FileAccess.h"

#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileFacts.h"
#include "platform/posix/FileOwnership.h"
#include "platform/posix/SymbolicLinks.h"
#include "platform/posix/TemporaryFile.h"
#include "platform/posix/WriteCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gembroke::platform::files {

using namespace posix;

SaveOutcome replaceFileAtomically(const std::string& path, const ContentPieces& content, const FileStamp& expected,
                                  FileStamp& saved, std::string& error)
{
    const std::string target = posix::followSymlinks(path);

    bool exists = false;
    struct stat existing {};
    if (error = examine(target, exists, existing); !error.empty()) return SaveOutcome::Failed;
    if (exists && readOnly(target)) {
        error = "The file '" + target + "' is read-only";
        return SaveOutcome::Failed;
    }

    const std::string folder = folderOf(target);
    // A new configuration keeps the temporary file's mode 0600, since it
    // holds logins.
    TemporaryFile file;
    if (!file.create(folder, error)) return SaveOutcome::Failed;

    // The messages name the file about to be replaced.
    auto fail = [&](const char* what) {
        error = describe(what, target, errno);
        return SaveOutcome::Failed;
    };

    for (std::string_view piece = content(); !piece.empty(); piece = content()) {
        if (!writeAll(file.fd(), piece)) return fail("Could not write");
    }
    // Only once its bytes are on the disk the file becomes the target's:
    // until then it stays this user's and 0600, which is how a later run
    // tells it from anyone else's file, should this run be killed meanwhile
    // (the flush is the long step). The second flush is of the new owner and
    // mode alone, so a new file that stays as it was made needs none.
    if (fsyncCall(file.fd()) != 0) return fail("Could not write");
    bool changedHands = true;
    if (exists) {
        carryOwner(file.fd(), existing);
        if (::fchmod(file.fd(), existing.st_mode & 07777) != 0) return fail("Could not write");
        if (FileDescriptor old(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            old.get() >= 0) {
            carryAttributes(old.get(), file.fd());
        }
    } else {
        changedHands = posix::giveToFolderOwner(file.fd(), folder);
    }
    if (changedHands && fsyncCall(file.fd()) != 0) return fail("Could not write");
    struct stat written {};
    if (::fstat(file.fd(), &written) != 0) return fail("Could not write");
    if (!file.close()) return fail("Could not write");

    // Another program's edit since the read would be lost without a trace;
    // what is left between this check and the rename is a window of a few
    // system calls, not of the whole conversion.
    FileStamp current;
    if (!currentStamp(target, current)) return fail("Could not examine");
    if (current != expected) return SaveOutcome::ChangedMeanwhile;
    if (renameCall(file.path().c_str(), target.c_str()) != 0) return fail("Could not replace");
    file.commit();
    syncFolder(folder);
    saved = stampOf(written);
    return SaveOutcome::Saved;
}

}  // namespace gembroke::platform::files
