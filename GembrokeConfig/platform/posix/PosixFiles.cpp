// Files and folders on POSIX, in the shape of the Windows calls they stand in
// for (CopyFileA, FindFirstFileA, CreateDirectoryA, the shell's documents
// folder).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileBytes.h"
#include "platform/Platform.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileOwnership.h"
#include "platform/posix/HomeFolder.h"
#include "platform/posix/SymbolicLinks.h"

namespace gembroke::platform {

namespace {

using posix::FileDescriptor;

bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir, and for root the folder goes to the owner of the one it is made in.
bool makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) != 0) return false;
    posix::giveToFolderOwner(path);
    return true;
}

// mkdir -p, for a documents folder named by XDG_DOCUMENTS_DIR.
bool createFolders(const std::string& path)
{
    return posix::createFoldersAbove(path, 0777) && (makeFolder(path) || isFolder(path));
}

// Fills `buffer` unless the file ends first; the number of bytes read, or -1.
ssize_t readFully(int fd, char* buffer, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

}  // namespace

bool fileOpensForReading(const char* path, std::string* why)
{
    if (path == nullptr) return false;
    const auto refuse = [path, why](const char* reason) {
        if (why != nullptr) *why = std::string("Cannot read the configuration file '") + path + "': " + reason;
        return false;
    };
    // Anything but a plain file or a folder is never opened (a named pipe
    // would hang, a device act): it "opens", and the reader then refuses it
    // with what it is.
    struct stat checked {};
    if (::stat(path, &checked) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(checked.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(checked.st_mode)) return true;
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return refuse(std::strerror(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return refuse(std::strerror(errno));
    return !S_ISDIR(status.st_mode) || refuse("it is a folder");
}

bool copyFileNoOverwrite(const char* source, const char* target, std::string* error)
{
    if (source == nullptr || target == nullptr) return false;
    std::string why;
    if (posix::copyFileExclusively(source, target, why)) return true;
    if (error != nullptr) *error = std::move(why);
    return false;
}

namespace {

// Whether a file found under a backup's name can be one this program (or the
// file's owner) made: a plain file, not a hard link to something else, that
// belongs to the target's owner or to the running user. In a shared folder
// anyone may put a look-alike there; counting it as the backup would let
// that user delete the only copy of the old configuration later.
bool ownBackup(const struct stat& copy, const struct stat& original)
{
    return S_ISREG(copy.st_mode) && copy.st_nlink == 1 &&
           (copy.st_uid == original.st_uid || copy.st_uid == ::geteuid());
}

// Whether the two open files hold the same bytes.
bool sameBytes(int first, int second)
{
    std::vector<char> left(65536);
    std::vector<char> right(65536);
    for (;;) {
        const ssize_t got = readFully(first, left.data(), left.size());
        if (got < 0 || readFully(second, right.data(), right.size()) != got) return false;
        if (got == 0) return true;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(got)) != 0) return false;
    }
}

}  // namespace

bool isCopyOf(const char* copy, const char* original)
{
    if (copy == nullptr || original == nullptr) return false;
    // Only plain files are opened at all: a link at the backup's name is
    // somebody else's doing, and whatever it points at is no backup of ours;
    // a named pipe would hang the read, a device do things of its own.
    // O_NOFOLLOW and O_NONBLOCK for what may be swapped in meanwhile.
    const std::string originalFile = posix::followSymlinks(original);
    struct stat checked {};
    struct stat originalChecked {};
    if (::lstat(originalFile.c_str(), &originalChecked) != 0 || !S_ISREG(originalChecked.st_mode)) return false;
    if (::lstat(copy, &checked) != 0 || !ownBackup(checked, originalChecked)) return false;
    FileDescriptor first(::open(copy, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    FileDescriptor second(::open(originalFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (first.get() < 0 || second.get() < 0) return false;
    struct stat firstStatus {};
    struct stat secondStatus {};
    if (::fstat(first.get(), &firstStatus) != 0 || ::fstat(second.get(), &secondStatus) != 0) return false;
    if (!S_ISREG(secondStatus.st_mode) || !ownBackup(firstStatus, secondStatus)) return false;
    if (firstStatus.st_size != secondStatus.st_size) return false;
    return sameBytes(first.get(), second.get());
}

bool pathExists(const char* path)
{
    struct stat status {};
    return path != nullptr && ::lstat(path, &status) == 0;
}

bool createFolder(const char* path) { return path != nullptr && makeFolder(path); }

std::string documentsFolder()
{
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents != nullptr && *documents != '\0') {
        std::string path = documents;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return createFolders(path) ? path : std::string();
    }
    const std::string home = posix::homeFolder();
    if (home.empty()) return {};
    // Like the shell's create flag: only the last folder is made; a missing
    // home is a failure, not something to create.
    std::string path = home;
    if (path.back() != '/') path += '/';
    path += "Documents";
    if (makeFolder(path) || isFolder(path)) return path;
    return {};
}

char pathSeparator() { return '/'; }

void prepareReportOutput() {}

void writeReportLine(std::string_view line) { std::fwrite(line.data(), 1, line.size(), stdout); }

namespace {

// madvise() on the whole units of `unit` bytes (a power of two, at least a
// page) that lie inside [start, start + size); errors are ignored, as the
// advice is only ever a hint.
[[maybe_unused]] void adviseWholeUnits(void* start, std::size_t size, std::uintptr_t unit, int advice) noexcept
{
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + unit - 1) & ~(unit - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(unit - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

}  // namespace

void prepareMemoryForWriting(void* start, std::size_t size) noexcept
{
#ifdef __linux__
    // MADV_POPULATE_WRITE (Linux 5.14); older kernels refuse it, and then the
    // pages simply come one fault at a time.
    constexpr int PopulateWrite = 23;
    adviseWholeUnits(start, size, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), PopulateWrite);
#else
    (void)start;
    (void)size;
#endif
}

void files::adviseLargePages(void* start, std::size_t size) noexcept
{
#ifdef MADV_HUGEPAGE
    // The kernel then fills each large page with one fault instead of 512.
    adviseWholeUnits(start, size, std::uintptr_t{2} << 20, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace gembroke::platform
