#pragma once

#include <string>
#include <utility>

namespace gembroke::platform::posix {

// The name template a temporary file or folder is made from in `folder`
// (for mkstemp or mkdtemp).
std::string temporaryTemplate(const std::string& folder);

// A new file under a temporary name in a folder, for a file that is written
// whole before it is put in place. mkstemp creates it with mode 0600, so what
// it holds is never readable by others while it is written. It is closed and
// removed when it goes out of scope, unless commit() said that it has been
// renamed into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // The temporary file's name means nothing to the user; the message
    // names the folder.
    bool create(const std::string& folder, std::string& error);

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the file once it is complete; close() can report a write that
    // failed late. errno tells why when the result is false.
    bool close();

    // Removes the name now (a hard link made a second one).
    void remove();

    // The file was renamed into place: nothing to remove.
    void commit() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;  // empty once committed or removed
};

}  // namespace gembroke::platform::posix
