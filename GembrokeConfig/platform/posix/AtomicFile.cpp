#include "platform/posix/AtomicFile.h"

#include "platform/FaultInjection.h"
#include "platform/FileAccess.h"
#include "platform/posix/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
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

// Whether the link at `link` may be followed (see followSymlinks).
bool trustedLink(const std::string& link, const struct stat& linkStatus)
{
    if (linkStatus.st_uid == ::geteuid()) return true;
    struct stat folder {};
    return ::stat(folderOf(link).c_str(), &folder) == 0 && linkStatus.st_uid == folder.st_uid;
}

// Why followSymlinks stopped at the link `path`.
std::string linkRefusal(const std::string& path, const struct stat& linkStatus)
{
    if (!trustedLink(path, linkStatus)) {
        return "'" + path + "' is a symbolic link that belongs to another user (" + std::to_string(linkStatus.st_uid) +
               "); it is not followed";
    }
    return describe("Could not follow", path, ELOOP);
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
    if (S_ISLNK(status.st_mode)) return linkRefusal(path, status);
    if (!S_ISREG(status.st_mode)) return notRegular(path, status.st_mode);
    return {};
}

// The program's own files in a folder: short and of a fixed length (no
// longer than "Gembroke.ini"), so that wherever a configuration can be
// saved, these can be made too; and with a fixed prefix, so that a later run
// can tell a temporary file that a killed run left behind.
constexpr std::string_view TemporaryPrefix = ".gbk-";
constexpr std::size_t TemporaryLength = TemporaryPrefix.size() + 6;  // mkstemp's six characters
constexpr std::string_view LockName = ".gembroke.lock";

std::string temporaryTemplate(const std::string& folder)
{
    return folder + "/" + std::string(TemporaryPrefix) + "XXXXXX";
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

// Removes the temporary files that a killed run left in `folder`. Called
// with the folder's lock held: no live run has any there.
void removeStaleTemporaries(const std::string& folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() != TemporaryLength || !name.starts_with(TemporaryPrefix)) continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
    }
}

// The locks this run holds, released (and their files removed) when the
// process ends; a killed run's locks go with its file descriptors.
class RunLocks {
public:
    ~RunLocks()
    {
        for (auto& [path, fd] : held_) {
            ::unlink(path.c_str());
            ::close(fd);
        }
    }
    bool holds(const std::string& path) const
    {
        for (const auto& entry : held_) {
            if (entry.first == path) return true;
        }
        return false;
    }
    void add(std::string path, int fd) { held_.emplace_back(std::move(path), fd); }
    void release(const std::string& path)
    {
        for (auto entry = held_.begin(); entry != held_.end(); ++entry) {
            if (entry->first != path) continue;
            // Removed while still locked, so that no run locks this file
            // after us and then finds another in its place.
            ::unlink(entry->first.c_str());
            ::close(entry->second);
            held_.erase(entry);
            return;
        }
    }

private:
    std::vector<std::pair<std::string, int>> held_;
};

RunLocks& runLocks()
{
    static RunLocks locks;
    return locks;
}

// The lock is a file beside the configuration, locked with flock(). A run
// that ends removes its lock file; one that waited may then hold the lock of
// a removed file, so the lock counts only while the name still leads to the
// locked file.
enum class LockTry { Held, Busy, Impossible };

LockTry tryLock(const std::string& lockPath, int& heldFd)
{
    // Opened for reading: flock() needs no more, and a lock file that
    // another user's run made can be locked all the same.
    int opened = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0 && errno == ENOENT) {
        opened = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (opened < 0 && errno == EEXIST) return LockTry::Busy;  // made meanwhile: try again
    }
    FileDescriptor fd(opened);
    if (fd.get() < 0) return LockTry::Impossible;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK || errno == EINTR ? LockTry::Busy : LockTry::Impossible;
    }
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd.get(), &locked) != 0 || ::lstat(lockPath.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
        locked.st_ino != named.st_ino) {
        return LockTry::Busy;  // removed by the run that held it: take the new one
    }
    heldFd = fd.release();
    return LockTry::Held;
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

// One lock per folder: the runs on the files of one folder take turns, and
// so the temporary files there are all the lock holder's or stale.
// Absolute, so that a run that names one folder in two ways (a relative
// target, an absolute backup beside it) finds the lock it already holds
// instead of waiting for itself.
std::string lockPathOf(const std::string& target)
{
    return folderOf(absoluteFilePath(target)) + "/" + std::string(LockName);
}

void releaseClaim(const std::string& path) { runLocks().release(lockPathOf(posix::followSymlinks(path))); }

bool claimForThisRun(const std::string& path, std::string& error)
{
    const std::string target = posix::followSymlinks(path);
    const std::string folder = folderOf(target);
    const std::string lockPath = lockPathOf(target);
    RunLocks& locks = runLocks();
    if (locks.holds(lockPath)) return true;

    using Clock = std::chrono::steady_clock;
    const long waitMs = fault::lockWaitMilliseconds(20000);
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int fd = -1;
        switch (tryLock(lockPath, fd)) {
        case LockTry::Held:
            locks.add(lockPath, fd);
            removeStaleTemporaries(folder);
            return true;
        case LockTry::Impossible:
            // A folder we may not write to (nothing is replaced there), or a
            // file system without locks: the lost-update guard still stands.
            return true;
        case LockTry::Busy:
            break;
        }
        if (Clock::now() >= giveUp) {
            error = "'" + target + "' is in use by another run of this program; gave up waiting after " +
                    std::to_string((waitMs + 999) / 1000) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool claimForThisRun(const std::vector<std::string>& paths, std::string& error, std::vector<std::string>&)
{
    // One order for every run, whatever order its files were named in.
    std::vector<std::pair<std::string, std::string>> byLock;
    for (const std::string& path : paths) {
        if (!path.empty()) byLock.emplace_back(lockPathOf(posix::followSymlinks(path)), path);
    }
    std::sort(byLock.begin(), byLock.end());
    for (const auto& [lockPath, path] : byLock) {
        if (!claimForThisRun(path, error)) return false;
    }
    return true;
}

}  // namespace gembroke::platform::files

namespace gembroke::platform::posix {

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
    for (std::string_view piece = content(); !piece.empty(); piece = content()) {
        if (!writeAll(file.fd(), piece)) return fail("Could not write");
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
    const bool hadTurn = runLocks().holds(files::lockPathOf(target));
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
