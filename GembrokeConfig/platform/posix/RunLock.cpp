#include "platform/posix/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/FileAccess.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/posix/FileFacts.h"
#include "platform/posix/SymbolicLinks.h"

namespace gembroke::platform::posix {

namespace {

// A folder as the file system knows it, whatever path led there.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FolderId&) const = default;
};

FolderId idOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The folder whose turn stands for the file at `file` (links it may follow
// followed): its own folder, or the nearest existing one above it while its
// own is missing. False when none can be told (a folder on the way that this
// user may not search): the read or save then says what is wrong.
bool turnFolderOf(const std::string& file, FolderId& id, std::string& folder)
{
    folder = folderOf(files::absoluteFilePath(file));
    for (;;) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) return false;  // a file where the folder should be: the save says so
            id = idOf(status);
            return true;
        }
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "/") return false;
        folder = folderOf(folder);
    }
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What is wrong with a folder (or lock file) for holding this user's locks:
// empty when it is a `kind` of this user's that no one else may use.
std::string notPrivate(const struct stat& status, bool folder)
{
    if (folder && !S_ISDIR(status.st_mode)) return "is not a folder";
    if (!folder && !S_ISREG(status.st_mode)) return "is not a regular file";
    if (status.st_uid != ::geteuid()) return "belongs to another user (" + std::to_string(status.st_uid) + ")";
    if (folder && (status.st_mode & 077) != 0) return "is open to other users (mode " + octal(status.st_mode) + ")";
    return {};
}

// Opens `path` as a private folder of this user's; -1 and `problem` when it
// is not one. O_NOFOLLOW: a link in its place is someone's redirection.
int openPrivateFolder(const std::string& path, std::string& problem)
{
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // With O_DIRECTORY a link also fails as "not a folder": lstat tells.
        const int cause = errno;
        struct stat status {};
        const bool found = ::lstat(path.c_str(), &status) == 0;
        problem = found && S_ISLNK(status.st_mode)    ? "is a symbolic link"
                  : found && !S_ISDIR(status.st_mode) ? "is not a folder"
                                                      : std::strerror(cause);
        return -1;
    }
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        problem = std::strerror(errno);
        return -1;
    }
    problem = notPrivate(status, true);
    return problem.empty() ? folder.release() : -1;
}

// The folder for this run's locks, opened; -1 and a warning when there is
// none that is safe. $XDG_RUNTIME_DIR that is not ours (a shell that
// switched users kept it, say) is passed over without a word.
int openLockFolder(std::string& warning)
{
    std::string problem;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        if (const int fd = openPrivateFolder(runtime, problem); fd >= 0) return fd;
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string path = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    path += "/gembroke-" + std::to_string(::geteuid());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = std::strerror(errno);
    } else if (const int fd = openPrivateFolder(path, problem); fd >= 0) {
        return fd;
    }
    warning = "This run does not take turns with other runs of the program: its lock folder '" + path + "' " + problem;
    return -1;
}

std::string lockName(const FolderId& id)
{
    char name[64];
    std::snprintf(name, sizeof name, "gembroke-%llx-%llx.lock", static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode));
    return name;
}

enum class LockTry { Held, Busy, Impossible };

// One try at the lock of `id` in the lock folder. A run that ends removes
// its lock file while it still holds it; one that waited may then hold the
// lock of a removed file, so the lock counts only while the name still leads
// to the locked file. O_NONBLOCK: a named pipe in its place must not stall.
LockTry tryLock(int lockFolder, const FolderId& id, int& heldFd, std::string& problem)
{
    const std::string name = lockName(id);
    FileDescriptor fd(
        ::openat(lockFolder, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat locked {};
    if (fd.get() < 0 || ::fstat(fd.get(), &locked) != 0) {
        problem = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
        return LockTry::Impossible;
    }
    if (problem = notPrivate(locked, false); !problem.empty()) return LockTry::Impossible;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return LockTry::Busy;
        problem = std::strerror(errno);
        return LockTry::Impossible;
    }
    struct stat named {};
    if (::fstatat(lockFolder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || idOf(named) != idOf(locked)) {
        return LockTry::Busy;  // removed by the run that held it: take the new one
    }
    heldFd = fd.release();
    return LockTry::Held;
}

// The turns this run holds, released (and their files removed) when the
// process ends; a killed run's go with its file descriptors.
class Turns {
public:
    ~Turns()
    {
        for (const auto& [id, fd] : held_) unlock(id, fd);
        if (lockFolder_ >= 0) ::close(lockFolder_);
    }

    bool holds(const FolderId& id) const { return held_.contains(id) || skipped_.contains(id); }
    bool reallyHolds(const FolderId& id) const { return held_.contains(id); }
    void add(const FolderId& id, int fd) { held_.emplace(id, fd); }
    void skip(const FolderId& id) { skipped_.insert(id); }
    // Ends every turn and forgets the lock folder, for a process that goes
    // on to act as a new run (a test process, where the folder may change).
    void releaseAll()
    {
        for (const auto& [id, fd] : held_) unlock(id, fd);
        held_.clear();
        skipped_.clear();
        if (lockFolder_ >= 0) ::close(lockFolder_);
        lockFolder_ = -1;
        lockFolderTried_ = false;
    }
    void release(const FolderId& id)
    {
        if (const auto entry = held_.find(id); entry != held_.end()) {
            unlock(entry->first, entry->second);
            held_.erase(entry);
        }
        skipped_.erase(id);
    }

    // The lock folder, opened on first use; -1 when there is no safe one,
    // and then `warning` (once) says why.
    int lockFolder(std::string& warning)
    {
        if (!lockFolderTried_) {
            lockFolderTried_ = true;
            lockFolder_ = openLockFolder(warning);
        }
        return lockFolder_;
    }

private:
    // Removed while still locked, so that no run locks this file after us
    // and then finds another in its place.
    void unlock(const FolderId& id, int fd) const
    {
        if (lockFolder_ >= 0) ::unlinkat(lockFolder_, lockName(id).c_str(), 0);
        ::close(fd);
    }

    std::map<FolderId, int> held_;
    std::set<FolderId> skipped_;  // no lock could be had: the run goes on without it
    bool lockFolderTried_ = false;
    int lockFolder_ = -1;  // open for the process's life
};

Turns& turns()
{
    static Turns all;
    return all;
}

using Clock = std::chrono::steady_clock;

// Takes the turn on one folder, waiting for another run that holds it until
// `giveUp`. False only when that wait ran out.
bool takeTurn(const FolderId& id, const std::string& folder, Clock::time_point giveUp,
              std::vector<std::string>& warnings)
{
    Turns& held = turns();
    std::string warning;
    const int lockFolder = held.lockFolder(warning);
    if (!warning.empty()) warnings.push_back(warning);
    if (lockFolder < 0) {
        held.skip(id);
        return true;
    }
    for (;;) {
        int fd = -1;
        std::string problem;
        switch (tryLock(lockFolder, id, fd, problem)) {
        case LockTry::Held:
            held.add(id, fd);
            return true;
        case LockTry::Impossible:
            warnings.push_back("This run does not take turns with other runs of the program on '" + folder +
                               "': its lock '" + lockName(id) + "' " + problem);
            held.skip(id);
            return true;
        case LockTry::Busy:
            break;
        }
        if (Clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Wanted {
    std::string folder;
    std::string file;  // for the message: a file in that very folder, if any
    bool ownFolder = false;
};

// The folders `paths` need turns on, in the one order every run takes them.
std::map<FolderId, Wanted> foldersOf(const std::vector<std::string>& paths)
{
    std::map<FolderId, Wanted> wanted;
    for (const std::string& path : paths) {
        FolderId id;
        std::string folder;
        if (path.empty() || !turnFolderOf(path, id, folder)) continue;
        const std::string file = followSymlinks(path);
        const bool ownFolder = folder == folderOf(files::absoluteFilePath(file));
        const auto [entry, added] = wanted.try_emplace(id, Wanted{folder, file, ownFolder});
        if (!added && ownFolder && !entry->second.ownFolder) entry->second = Wanted{folder, file, ownFolder};
    }
    return wanted;
}

}  // namespace

bool holdsTurnOn(const std::string& folder)
{
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && turns().reallyHolds(idOf(status));
}

void endAllTurnsForTesting() { turns().releaseAll(); }

void holdNewFolder(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || turns().holds(idOf(status))) return;
    std::vector<std::string> unused;
    takeTurn(idOf(status), folder, Clock::now(), unused);
}

void endTurnOn(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) turns().release(idOf(status));
}

}  // namespace gembroke::platform::posix

namespace gembroke::platform::files {

bool claimForThisRun(const std::vector<std::string>& paths, std::string& error, std::vector<std::string>& warnings)
{
    using namespace posix;
    const long waitMs = fault::lockWaitMilliseconds(20000);
    const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(waitMs);
    // A folder may appear while this run waits (another run's first save
    // makes the mirror's): a second look then takes its turn too.
    for (int look = 0; look < 3; ++look) {
        bool tookAny = false;
        for (const auto& [id, wanted] : foldersOf(paths)) {
            if (turns().holds(id)) continue;
            if (!takeTurn(id, wanted.folder, giveUp, warnings)) {
                error = "'" + wanted.file + "' is in use by another run of this program; gave up waiting after " +
                        std::to_string((waitMs + 999) / 1000) + " s";
                return false;
            }
            tookAny = true;
        }
        if (!tookAny) break;
    }
    return true;
}

bool claimForThisRun(const std::string& path, std::string& error)
{
    std::vector<std::string> saidAtTheStart;
    return claimForThisRun(std::vector<std::string>{path}, error, saidAtTheStart);
}

void releaseClaim(const std::string& path)
{
    posix::FolderId id;
    std::string folder;
    if (posix::turnFolderOf(path, id, folder)) posix::turns().release(id);
}

}  // namespace gembroke::platform::files
