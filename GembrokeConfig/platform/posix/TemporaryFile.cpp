#include "platform/posix/TemporaryFile.h"

#include "platform/posix/FileFacts.h"
#include "platform/posix/RunLock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace gembroke::platform::posix {

namespace {

// The program's own files in a folder: short and of a fixed length (no
// longer than "Gembroke.ini"), so that wherever a configuration can be
// saved, these can be made too; and with a fixed prefix, so that a later run
// can tell a temporary file that a killed run left behind.
constexpr std::string_view TemporaryPrefix = ".gbk-";
constexpr std::size_t TemporaryLength = TemporaryPrefix.size() + 6;  // mkstemp's six characters

// Whether `name` is one that mkstemp could have given a temporary file of
// ours: the prefix and six letters or digits.
bool temporaryName(std::string_view name)
{
    if (name.size() != TemporaryLength || !name.starts_with(TemporaryPrefix)) return false;
    return std::all_of(name.begin() + TemporaryPrefix.size(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files that a killed run of this user's left in
// `folder`, where this run is about to write. Only with the folder's turn
// held, so that no live run of ours has one there; and only what this
// program could have made: a plain file under its temporary name, one link,
// this user's and of mode 0600, as mkstemp made it and as it stays until the
// last steps of a save. Another user's files, in a shared folder, and the
// user's own that only look alike stay.
void removeLeftovers(const std::string& folder)
{
    if (!holdsTurnOn(folder)) return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!temporaryName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
            status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0600) {
            continue;
        }
        ::unlink(path.c_str());
    }
}

}  // namespace

std::string temporaryTemplate(const std::string& folder)
{
    return folder + "/" + std::string(TemporaryPrefix) + "XXXXXX";
}

TemporaryFile::~TemporaryFile()
{
    if (fd_ >= 0) ::close(fd_);
    remove();
}

bool TemporaryFile::create(const std::string& folder, std::string& error)
{
    removeLeftovers(folder);
    std::string path = temporaryTemplate(folder);
    fd_ = ::mkstemp(path.data());
    if (fd_ < 0) {
        error = describe("Could not create a temporary file in", folder, errno);
        return false;
    }
    path_ = std::move(path);
    return true;
}

bool TemporaryFile::close() { return ::close(std::exchange(fd_, -1)) == 0; }

void TemporaryFile::remove()
{
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace gembroke::platform::posix
