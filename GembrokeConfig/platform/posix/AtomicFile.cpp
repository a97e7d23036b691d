#include "platform/posix/AtomicFile.h"

#include "platform/FaultInjection.h"
#include "platform/FileAccess.h"
#include "platform/posix/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <vector>

namespace gembroke::platform {

namespace {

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

// True (with errno set as the real call would set it) when a test asked
// this step to fail.
bool injectedFault(fault::Step step)
{
    if (!fault::injected(step)) return false;
    errno = step == fault::Step::Write ? ENOSPC : EIO;
    return true;
}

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
        if (injectedFault(fault::Step::Write)) return false;
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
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

// A name for a temporary file beside `target`, as mkstemp wants it.
std::string temporaryNameFor(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folderOf(target) + "/." + name + ".XXXXXX";
}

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

}  // namespace

}  // namespace gembroke::platform

namespace gembroke::platform::files {

using posix::FileDescriptor;

ReadOutcome readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp, std::string& error)
{
    bytes.clear();
    stamp = {};
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
        error = "'" + path + "' is not a regular file";
        return ReadOutcome::Failed;
    }
    stamp = stampOf(status);
    // One byte more than the file holds, so that the read which finds its end
    // has room and a large file is never copied into a grown buffer.
    bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + 4096);  // the file grew meanwhile
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = describe("cannot read", path, errno);
            bytes.clear();
            return ReadOutcome::Failed;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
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

}  // namespace gembroke::platform::files

namespace gembroke::platform::posix {

std::string followSymlinks(const std::string& path)
{
    std::string current = path;
    // The kernel's own limit on a chain of links; a loop ends here too and
    // then fails cleanly at open or rename.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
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

namespace gembroke::platform::files {

SaveOutcome replaceFileAtomically(const std::string& path, const ContentPieces& content,
                                  const FileStamp& expected, FileStamp& saved, std::string& error)
{
    const std::string target = posix::followSymlinks(path);

    // mkstemp's 0600 for a new file: a configuration holds logins.
    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            error = "'" + target + "' is not a regular file";
            return SaveOutcome::Failed;
        }
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        error = describe("cannot examine", target, errno);
        return SaveOutcome::Failed;
    }

    const std::string folder = folderOf(target);
    std::string temporary = temporaryNameFor(target);

    // mkstemp creates the file with mode 0600, so a configuration is never
    // readable by others while it is being written.
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) {
        error = describe("cannot create a temporary file in", folder, errno);
        return SaveOutcome::Failed;
    }

    auto fail = [&](const char* what) {
        const int cause = errno;
        if (file.get() >= 0) ::close(file.release());
        ::unlink(temporary.c_str());
        error = describe(what, temporary, cause);
        return SaveOutcome::Failed;
    };

    if (::fchmod(file.get(), mode) != 0) return fail("cannot set the permissions of");
    for (std::string_view piece = content(); !piece.empty(); piece = content()) {
        if (!writeAll(file.get(), piece)) return fail("cannot write");
    }
    if (::fsync(file.get()) != 0) return fail("cannot sync");
    struct stat written {};
    if (::fstat(file.get(), &written) != 0) return fail("cannot examine");
    if (::close(file.release()) != 0) return fail("cannot close");

    // Another program's edit since the read would be lost without a trace;
    // what is left between this check and the rename is a window of a few
    // system calls, not of the whole conversion.
    FileStamp current;
    if (!currentStamp(target, current)) return fail("cannot examine");
    if (current != expected) {
        ::unlink(temporary.c_str());
        return SaveOutcome::ChangedMeanwhile;
    }
    if (injectedFault(fault::Step::Rename) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        return fail("cannot rename over the target");
    }
    syncFolder(folder);
    saved = stampOf(written);
    return SaveOutcome::Saved;
}

}  // namespace gembroke::platform::files

namespace gembroke::platform::posix {


bool copyFileExclusively(const std::string& source, const std::string& target, std::string& error)
{
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) {
        error = describe("cannot open", source, errno);
        return false;
    }
    struct stat status {};
    if (::fstat(from.get(), &status) != 0) {
        error = describe("cannot examine", source, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "'" + source + "' is not a regular file";
        return false;
    }
    // Refused here without any work; link() below also refuses a target that
    // appears meanwhile.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        error = describe("cannot copy to", target, EEXIST);
        return false;
    }

    // Written in place, a copy cut short by a crash would sit under the
    // target's name looking like a backup, and refuse the next run's backup.
    const std::string folder = folderOf(target);
    std::string temporary = temporaryNameFor(target);
    FileDescriptor to(::mkstemp(temporary.data()));
    if (to.get() < 0) {
        error = describe("cannot create a temporary file in", folder, errno);
        return false;
    }
    auto fail = [&](const char* what, const std::string& path) {
        const int cause = errno;
        if (to.get() >= 0) ::close(to.release());
        ::unlink(temporary.c_str());
        error = describe(what, path, cause);
        return false;
    };

    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (!copyBytes(from.get(), to.get())) return fail("cannot copy into", temporary);
    if (::fchmod(to.get(), status.st_mode & 07777) != 0) return fail("cannot set the permissions of", temporary);
    if (::futimens(to.get(), times) != 0) return fail("cannot set the times of", temporary);
    if (::fsync(to.get()) != 0) return fail("cannot sync", temporary);
    if (::close(to.release()) != 0) return fail("cannot close", temporary);

    if (injectedFault(fault::Step::Rename) || ::link(temporary.c_str(), target.c_str()) != 0) {
        if (!noHardLinksHere(errno)) return fail("cannot put the copy in place as", target);
        // Without hard links the name is claimed first and the complete copy
        // renamed over the claim; only a crash between the two leaves an
        // empty file there.
        FileDescriptor claim(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (claim.get() < 0) return fail("cannot create", target);
        ::close(claim.release());
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int cause = errno;
            ::unlink(target.c_str());
            errno = cause;
            return fail("cannot put the copy in place as", target);
        }
    } else {
        ::unlink(temporary.c_str());
    }
    syncFolder(folder);
    return true;
}

}  // namespace gembroke::platform::posix
