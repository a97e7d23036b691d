/*
 * Turns what lstat and stat report about a path into refusal messages and comparable stamps. The
 * save and the backup copy call examine before they open anything, and the save compares
 * currentStamp with the caller's stamp just before its rename. No state is kept between calls, so
 * an answer can be outdated by the next system call.
 */
#include "platform/posix/FileFacts.h"

#include "platform/posix/SymbolicLinks.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace gembroke::platform::posix {

namespace {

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

}  // namespace

std::string describe(const std::string& what, const std::string& path, int error)
{
    return what + " '" + path + "': " + std::strerror(error);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // The root keeps its slash: "/a.ini" gives "/", where the substr below would give an empty
    // string; "/etc/a.ini" gives "/etc".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

files::FileStamp stampOf(const struct stat& status)
{
    files::FileStamp stamp;
    stamp.exists = true;
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.index = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    // Whole nanoseconds, so that two edits within one second still differ: 2 s and 5 ns become
    // 2000000005.
    stamp.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

bool currentStamp(const std::string& path, files::FileStamp& stamp)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        stamp = stampOf(status);
        return true;
    }
    stamp = {};
    // replaceFileAtomically puts errno in its message after a false result, so nothing before the
    // return may overwrite it.
    return errno == ENOENT;
}

std::string notRegular(const std::string& path, mode_t mode)
{
    return "'" + path + "' is " + kindOf(mode) + ", not a regular file";
}

std::string examine(const std::string& path, bool& exists, struct stat& status)
{
    exists = false;
    if (::lstat(path.c_str(), &status) != 0) {
        // ENOTDIR means that a part of the path above the last name is not a folder, so no file
        // can be there: it counts as missing.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return describe("Could not examine", path, errno);
    }
    exists = true;
    // lstat does not follow a link in the last place, so one still there after the callers'
    // followSymlinks is refused here.
    if (S_ISLNK(status.st_mode)) return linkRefusal(path, status);
    if (!S_ISREG(status.st_mode)) return notRegular(path, status.st_mode);
    return {};
}

}  // namespace gembroke::platform::posix
