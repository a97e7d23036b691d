#include "platform/FileAccess.h"

#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileFacts.h"
#include "platform/posix/SymbolicLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace gembroke::platform::files {

using posix::describe;
using posix::examine;
using posix::FileDescriptor;
using posix::folderOf;
using posix::notRegular;
using posix::stampOf;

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
