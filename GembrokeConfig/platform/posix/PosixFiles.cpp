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
#include "platform/posix/AtomicFile.h"
#include "platform/posix/FileDescriptor.h"

namespace gembroke::platform {

namespace {

using posix::FileDescriptor;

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
    std::string error;
    return posix::copyFileExclusively(source, target, error);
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
