#include "platform/posix/AtomicFile.h"

#include "platform/FaultInjection.h"
#include "platform/FileAccess.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/RunLock.h"
#include "platform/posix/SymbolicLinks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace gembroke::platform {

namespace {

using posix::FileDescriptor;

std::string describe(const std::string& what, const std::string& path, int error)
{
    return what + " '" + path + "': " + std::strerror(error);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// ---------------------------------------------------------------------------
// The system calls that put bytes and names on the disk. In test builds the
// fault seam makes one of them fail as the system would (the caller's own
// handling of the result is what a test then sees), or kills the process
// there; otherwise each is the plain call.

ssize_t writeCall(int fd, const void* data, std::size_t size)
{
    if (fault::injected(fault::Step::Write)) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}

#ifdef __linux__
// The kernel copies between the files without the bytes passing through
// this process (and shares the blocks where the file system can).
// Like the read-and-write copy, only a call that moves bytes is a write.
ssize_t copyRangeCall(int from, int to, std::size_t size)
{
    if (fault::kernelCopyRefused()) return 0;
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size, 0);
    if (copied > 0 && fault::injected(fault::Step::Write)) {
        errno = ENOSPC;
        return -1;
    }
    return copied;
}
#endif

int fsyncCall(int fd)
{
    if (fault::injected(fault::Step::Fsync)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

int renameCall(const char* from, const char* to)
{
    if (fault::injected(fault::Step::Rename)) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

int linkCall(const char* from, const char* to)
{
    if (fault::injected(fault::Step::Rename)) {
        errno = EIO;
        return -1;
    }
    if (fault::hardLinksRefused()) {
        errno = EPERM;  // what FAT and some network shares answer
        return -1;
    }
    return ::link(from, to);
}

// Opens a new file under `path` only if nothing has that name. The seam's
// race makes another process take the name just before.
int claimCall(const char* path)
{
    if (fault::injected(fault::Step::ClaimRace)) {
        if (const int planted = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); planted >= 0) {
            constexpr std::string_view Text = "created by another process\n";
            [[maybe_unused]] const ssize_t ignored = ::write(planted, Text.data(), Text.size());
            ::close(planted);
        }
    }
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// ---------------------------------------------------------------------------

files::FileStamp stampOf(const struct stat& status)
{
    files::FileStamp stamp;
    stamp.exists = true;
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.index = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

// The version of the file now at `path` (links followed); an absent stamp
// when there is none. False when that cannot be told.
bool currentStamp(const std::string& path, files::FileStamp& stamp)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        stamp = stampOf(status);
        return true;
    }
    stamp = {};
    return errno == ENOENT;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = writeCall(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool copyBytes(int from, int to)
{
#ifdef __linux__
    // Chunks of a few megabytes: a stop (or a fault a test injects) between
    // them leaves no more than a partly written temporary file.
    constexpr std::size_t CopyChunk = 8u << 20;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t copied = copyRangeCall(from, to, CopyChunk);
        if (copied > 0) {
            total += static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) continue;
        if (total != 0) return copied == 0;  // the end, or a failure midway
        // Nothing copied yet. Older kernels, some file systems and some
        // sandboxes refuse the call, and a few file systems answer 0 for a
        // file that is not empty: the plain copy below does the whole file
        // (and tells an empty one apart). A full disk is not among them.
        const bool unsupported = copied == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                 errno == EOPNOTSUPP || errno == EPERM;
        if (!unsupported) return false;
        break;
    }
#endif
    std::vector<char> chunk(65536);
    for (;;) {
        const ssize_t got = ::read(from, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!writeAll(to, std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return false;
    }
}

// What a file is, for a message that refuses it.
std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}

std::string notRegular(const std::string& path, mode_t mode)
{
    return "'" + path + "' is " + kindOf(mode) + ", not a regular file";
}

// Checks what is at `path` without opening it: opening a named pipe can
// block, and opening a device can have effects of its own. Empty when it
// is a regular file or missing (`exists` tells which); else why it is
// refused.
std::string examine(const std::string& path, bool& exists, struct stat& status)
{
    exists = false;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return describe("Could not examine", path, errno);
    }
    exists = true;
    if (S_ISLNK(status.st_mode)) return posix::linkRefusal(path, status);
    if (!S_ISREG(status.st_mode)) return notRegular(path, status.st_mode);
    return {};
}

// The program's own files in a folder: short and of a fixed length (no
// longer than "Gembroke.ini"), so that wherever a configuration can be
// saved, these can be made too; and with a fixed prefix, so that a later run
// can tell a temporary file that a killed run left behind.
constexpr std::string_view TemporaryPrefix = ".gbk-";
constexpr std::size_t TemporaryLength = TemporaryPrefix.size() + 6;  // mkstemp's six characters

std::string temporaryTemplate(const std::string& folder)
{
    return folder + "/" + std::string(TemporaryPrefix) + "XXXXXX";
}

// Whether `name` is one that mkstemp could have given a temporary file of
// ours: the prefix and six letters or digits.
bool temporaryName(std::string_view name)
{
    if (name.size() != TemporaryLength || !name.starts_with(TemporaryPrefix)) return false;
    return std::all_of(name.begin() + TemporaryPrefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files that a killed run of this user's left in
// `folder`, where this run is about to write. Only with the folder's turn
// held, so that no live run of ours has one there; and only what this
// program could have made: a plain file under its temporary name, one link,
// this user's and of mode 0600, as mkstemp made it and as it stays until the
// last steps of a save. Another user's files, in a shared folder, and the
// user's own that only look alike stay.
void removeLeftovers(const std::string& folder)
{
    if (!posix::holdsTurnOn(folder)) return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!temporaryName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
            status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0600) {
            continue;
        }
        ::unlink(path.c_str());
    }
}

// A new file under a temporary name in a folder, for a file that is written
// whole before it is put in place. mkstemp creates it with mode 0600, so what
// it holds is never readable by others while it is written. It is closed and
// removed when it goes out of scope, unless commit() said that it has been
// renamed into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        remove();
    }

    // The temporary file's name means nothing to the user; the message
    // names the folder.
    bool create(const std::string& folder, std::string& error)
    {
        removeLeftovers(folder);
        std::string path = temporaryTemplate(folder);
        fd_ = ::mkstemp(path.data());
        if (fd_ < 0) {
            error = describe("Could not create a temporary file in", folder, errno);
            return false;
        }
        path_ = std::move(path);
        return true;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the file once it is complete; close() can report a write that
    // failed late. errno tells why when the result is false.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

    // Removes the name now (a hard link made a second one).
    void remove()
    {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        path_.clear();
    }

    // The file was renamed into place: nothing to remove.
    void commit() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;  // empty once committed or removed
};

// Makes a rename or link in the folder durable. Only durability is at stake,
// so a failure here fails nothing.
void syncFolder(const std::string& folder)
{
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

// link() errors of file systems that have no hard links (FAT, some network
// shares), as opposed to a target that is in the way.
bool noHardLinksHere(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Carries the owner and group of a file over to its replacement or copy.
// Only root may give a file away; others keep what they may (their group,
// when they are in the old file's), and the file stays theirs otherwise.
void carryOwner(int fd, const struct stat& from)
{
    if (::fchown(fd, from.st_uid, from.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), from.st_gid);
    }
}

// Carries the extended attributes over, POSIX ACLs among them (they are the
// attribute system.posix_acl_access), after the permission bits: an ACL
// sets the group bits itself. An attribute this run may not set, or the
// file system cannot hold, is left out, as cp --preserve=all would leave it.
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

}  // namespace

}  // namespace gembroke::platform

namespace gembroke::platform::files {

ReadOutcome readWholeFile(const std::string& named, FileBytes& bytes, FileStamp& stamp, std::string& error)
{
    bytes.clear();
    stamp = {};
    const std::string path = posix::followSymlinks(named);
    bool exists = false;
    struct stat checked {};
    if (error = examine(path, exists, checked); !error.empty()) return ReadOutcome::Failed;
    if (!exists) return ReadOutcome::Missing;

    // O_NOFOLLOW and O_NONBLOCK: what was checked above may have been
    // swapped for a link or a pipe meanwhile.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return ReadOutcome::Missing;
        error = describe("cannot open", path, errno);
        return ReadOutcome::Failed;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error = describe("cannot examine", path, errno);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        error = notRegular(path, status.st_mode);
        return ReadOutcome::Failed;
    }
    stamp = stampOf(status);
    // One byte more than the file holds, so that the read which finds its end
    // has room and a large file is never copied into a grown buffer.
    bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.capacity()) bytes.reserve(bytes.capacity() / 2 * 3 + 4096);  // it grew meanwhile
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.capacity() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = describe("cannot read", path, errno);
            bytes.clear();
            return ReadOutcome::Failed;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        bytes.resize(filled);
    }
    return ReadOutcome::Read;
}

std::string absoluteFilePath(const std::string& path)
{
    const std::string target = posix::followSymlinks(path);
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(target, ignored);
    return absolute.empty() ? target : absolute.lexically_normal().string();
}

bool parentFolderExists(const std::string& path)
{
    struct stat status {};
    return ::stat(folderOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool readOnly(const std::string& path)
{
    const std::string target = posix::followSymlinks(path);
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The replace renames a new file over the old one, which the folder's
    // permissions allow whatever the file's say; so the file's own are
    // asked here. No write bit at all is Windows' read-only attribute, which
    // stops an administrator too.
    return (status.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

}  // namespace gembroke::platform::files

namespace gembroke::platform::posix {

void giveToFolderOwner(int fd, const std::string& folder)
{
    if (::geteuid() != 0) return;
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) == 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, owner.st_uid, owner.st_gid);
    }
}

void giveToFolderOwner(const std::string& path)
{
    if (::geteuid() != 0) return;
    struct stat owner {};
    if (::stat(folderOf(path).c_str(), &owner) == 0) {
        [[maybe_unused]] const int ignored = ::lchown(path.c_str(), owner.st_uid, owner.st_gid);
    }
}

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

namespace gembroke::platform::files {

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
    // mode alone.
    if (fsyncCall(file.fd()) != 0) return fail("Could not write");
    if (exists) {
        carryOwner(file.fd(), existing);
        if (::fchmod(file.fd(), existing.st_mode & 07777) != 0) return fail("Could not write");
        if (FileDescriptor old(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            old.get() >= 0) {
            carryAttributes(old.get(), file.fd());
        }
    } else {
        posix::giveToFolderOwner(file.fd(), folder);
    }
    if (fsyncCall(file.fd()) != 0) return fail("Could not write");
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

namespace gembroke::platform::posix {

bool copyFileExclusively(const std::string& sourcePath, const std::string& target, std::string& error)
{
    const std::string source = followSymlinks(sourcePath);
    bool exists = false;
    struct stat checked {};
    if (error = examine(source, exists, checked); !error.empty()) return false;
    if (!exists) {
        error = describe("Could not read", source, ENOENT);
        return false;
    }
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (from.get() < 0) {
        error = describe("Could not read", source, errno);
        return false;
    }
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) {
        error = describe("Could not read", source, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = notRegular(source, status.st_mode);
        return false;
    }
    // Refused here without any work; link() below also refuses a target that
    // appears meanwhile.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        error = describe("Could not create", target, EEXIST);
        return false;
    }

    // The copy's folder may be another than the source's: this run takes its
    // turn there too, for the copy's length unless it had it already.
    const bool hadTurn = holdsTurnOn(folderOf(target));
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
    const std::string folder = folderOf(target);
    TemporaryFile to;
    if (!to.create(folder, error)) return false;
    auto fail = [&](const std::string& what) {
        error = describe(what, target, errno);
        return false;
    };

    const std::string copying = "Could not copy '" + source + "' to";
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (!copyBytes(from.get(), to.fd())) return fail(copying);
    // Flushed while still this user's and 0600, as a save's file is.
    if (fsyncCall(to.fd()) != 0) return fail(copying);
    carryOwner(to.fd(), status);
    if (::fchmod(to.fd(), status.st_mode & 07777) != 0) return fail(copying);
    carryAttributes(from.get(), to.fd());
    if (::futimens(to.fd(), times) != 0) return fail(copying);
    if (fsyncCall(to.fd()) != 0) return fail(copying);
    if (!to.close()) return fail(copying);

    if (linkCall(to.path().c_str(), target.c_str()) != 0) {
        if (!noHardLinksHere(errno)) return fail("Could not create");
        // Without hard links the name is claimed first (O_EXCL: never a file
        // that appeared since the check above) and the complete copy renamed
        // over the claim; only a crash between the two leaves an empty file
        // there.
        FileDescriptor claim(claimCall(target.c_str()));
        if (claim.get() < 0) return fail("Could not create");
        ::close(claim.release());
        if (renameCall(to.path().c_str(), target.c_str()) != 0) {
            const int cause = errno;
            ::unlink(target.c_str());
            errno = cause;
            return fail("Could not create");
        }
        to.commit();
    } else {
        to.remove();
    }
    syncFolder(folder);
    return true;
}

}  // namespace gembroke::platform::posix
