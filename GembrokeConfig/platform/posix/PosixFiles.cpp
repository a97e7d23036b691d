// Files and folders on POSIX, in the shape of the Windows calls they stand in
// for (CopyFileA, FindFirstFileA, CreateDirectoryA, the shell's documents
// folder).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/Platform.h"

namespace gembroke::platform {

namespace {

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
    // Closes now and tells whether the close reported an error.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool copyBytes(int from, int to)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, chunk + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (put == 0) return false;
            done += put;
        }
    }
}

bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return {};
}

// mkdir -p, for a documents folder named by XDG_DOCUMENTS_DIR.
bool createFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return ::mkdir(path.c_str(), 0777) == 0 || isFolder(path);
}

}  // namespace

bool fileOpensForReading(const char* path)
{
    if (path == nullptr) return false;
    // O_NONBLOCK: a FIFO must not hang the check.
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return false;
    struct stat status {};
    return ::fstat(file.get(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool copyFileNoOverwrite(const char* source, const char* target)
{
    if (source == nullptr || target == nullptr) return false;
    FileDescriptor from(::open(source, O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) return false;
    struct stat status {};
    if (::fstat(from.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;

    // O_EXCL makes "does the target exist" and "create it" one step, so an
    // existing file is never overwritten, not even one that appears meanwhile.
    // It starts private and gets the source's bits once it is complete.
    FileDescriptor to(::open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (to.get() < 0) return false;

    const timespec times[2] = {status.st_atim, status.st_mtim};
    const bool copied = copyBytes(from.get(), to.get()) && ::fchmod(to.get(), status.st_mode & 07777) == 0 &&
                        ::futimens(to.get(), times) == 0 && ::fsync(to.get()) == 0;
    if (to.close() && copied) return true;
    ::unlink(target);
    return false;
}

bool pathExists(const char* path)
{
    struct stat status {};
    return path != nullptr && ::lstat(path, &status) == 0;
}

bool createFolder(const char* path)
{
    return path != nullptr && ::mkdir(path, 0777) == 0;
}

std::string documentsFolder()
{
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents != nullptr && *documents != '\0') {
        std::string path = documents;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return createFolders(path) ? path : std::string();
    }
    const std::string home = homeFolder();
    if (home.empty()) return {};
    // Like the shell's create flag: only the last folder is made; a missing
    // home is a failure, not something to create.
    std::string path = home;
    if (path.back() != '/') path += '/';
    path += "Documents";
    if (::mkdir(path.c_str(), 0777) == 0 || isFolder(path)) return path;
    return {};
}

char pathSeparator()
{
    return '/';
}

}  // namespace gembroke::platform
