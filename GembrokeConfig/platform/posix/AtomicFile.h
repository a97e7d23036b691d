// Whole-file reads, atomic whole-file replacement and the backup copy, shared
// by the INI engine, the registry mirror and CopyFileA's stand-in. Every
// system call that writes a file lives in AtomicFile.cpp, so that failures
// can be provoked in one place.
//
// Test seam (for the crash-safety tests, harmless when unset): environment
// variables, read once per process, make one step of a save or a copy go
// wrong. GEMBROKE_FAULT_WRITE=N picks the N-th write of file content (the
// writes of every save and copy of the process counted together),
// GEMBROKE_FAULT_RENAME=N the N-th step that puts a finished file in place (a
// save's rename, a copy's link). That step fails as a full disk or a failing
// disk would (ENOSPC, EIO); with GEMBROKE_FAULT_KILL=1 the process is killed
// there with SIGKILL instead, as a crash or a power cut would stop it.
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

// Copies the regular file `source` to `target`, never over an existing
// target: the bytes go to a temporary file in the target's folder, which is
// synced and then linked under the target's name, so that the target is
// either absent or complete, even after a crash. The copy gets the source's
// permission bits and times. On failure nothing new is left behind, `error`
// says what went wrong and the result is false.
bool copyFileExclusively(const std::string& source, const std::string& target, std::string& error);

}  // namespace gembroke::platform::posix
