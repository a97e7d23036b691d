#include "platform/posix/WriteCalls.h"

#include "platform/FaultInjection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace gembroke::platform::posix {

namespace {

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

}  // namespace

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

void syncFolder(const std::string& folder)
{
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

bool noHardLinksHere(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

}  // namespace gembroke::platform::posix
