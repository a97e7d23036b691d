#include "platform/posix/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace gembroke::platform::posix {

namespace {

std::string describe(const std::string& what, const std::string& path, int error)
{
    return what + " '" + path + "': " + std::strerror(error);
}

// Closes a descriptor it owns unless release() took it back.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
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

}  // namespace

ReadOutcome readWholeFile(const std::string& path, std::string& bytes, std::string& error)
{
    bytes.clear();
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
    bytes.resize(static_cast<std::size_t>(status.st_size));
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

bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode,
                           std::string& error)
{
    const std::string target = followSymlinks(path);

    mode_t mode = newFileMode;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            error = "'" + target + "' is not a regular file";
            return false;
        }
        mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        error = describe("cannot examine", target, errno);
        return false;
    }

    const std::string folder = folderOf(target);
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";

    // mkstemp creates the file with mode 0600, so a configuration is never
    // readable by others while it is being written.
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) {
        error = describe("cannot create a temporary file in", folder, errno);
        return false;
    }

    auto fail = [&](const char* what) {
        const int cause = errno;
        if (file.get() >= 0) ::close(file.release());
        ::unlink(temporary.c_str());
        error = describe(what, temporary, cause);
        return false;
    };

    if (::fchmod(file.get(), mode) != 0) return fail("cannot set the permissions of");
    if (!writeAll(file.get(), bytes)) return fail("cannot write");
    if (::fsync(file.get()) != 0) return fail("cannot sync");
    if (::close(file.release()) != 0) return fail("cannot close");
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("cannot rename over the target");

    // The rename is done and the new content is in place; syncing the folder
    // only makes the rename itself durable, so a failure here is not one of
    // the save.
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

}  // namespace gembroke::platform::posix
