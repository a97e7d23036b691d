// Whole-file reads and atomic whole-file replacement, shared by the INI engine
// and the registry mirror. Every system call of a save lives in
// AtomicFile.cpp, so that failures can be provoked in one place.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace gembroke::platform::posix {

enum class ReadOutcome {
    Read,     // `bytes` holds the whole file
    Missing,  // nothing of that name (or a folder on the way is missing)
    Failed,   // it exists but cannot be read (a folder, no permission, an I/O error)
};

// Reads the whole file at `path` into `bytes`. On Failed, `error` says why.
ReadOutcome readWholeFile(const std::string& path, std::string& bytes, std::string& error);

// The file that `path` finally names once its chain of symbolic links is
// followed (the last component only; the target need not exist). `path`
// itself when it is not a link.
std::string followSymlinks(const std::string& path);

// Replaces the file at `path` (through its symbolic links) with `bytes`: a
// temporary file in the same folder gets the bytes, every write and the close
// are checked, it is synced and renamed over the target. The target's
// permission bits are kept when it exists; a new file gets `newFileMode`.
// On failure the old file is untouched, no temporary file is left, `error`
// says what went wrong and the result is false.
bool replaceFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode,
                           std::string& error);

}  // namespace gembroke::platform::posix
