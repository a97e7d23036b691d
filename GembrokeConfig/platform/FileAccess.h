// Whole-file access under the INI engine (and the POSIX registry mirror): the
// one thing about INI files that differs between the back ends. posix/ and
// win32/ each implement it; the engine in ini/ is the same on both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileBytes.h"

namespace gembroke::platform::files {

// One version of one file, as far as a save needs to tell whether another
// program replaced or edited the file since it was read: its identity on the
// volume (device and inode; on Windows the file index alone, as stamps are
// only compared for one path), size and last-write time. Equal stamps mean
// "still the file we read".
struct FileStamp {
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the file system's finest unit

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

enum class ReadOutcome {
    Read,     // `bytes` holds the whole file
    Missing,  // nothing of that name (or a folder on the way is missing)
    Failed,   // it exists but cannot be read (a folder, no permission, an I/O error)
};

// Reads the whole file at `path` into `bytes` and says which version of the
// file that was. On Failed, `error` says why.
ReadOutcome readWholeFile(const std::string& path, FileBytes& bytes, FileStamp& stamp, std::string& error);

enum class SaveOutcome {
    Saved,
    ChangedMeanwhile,  // the file is no longer the version `expected` names; left alone
    Failed,            // `error` says why; the old file is untouched
};

// The content of a save, handed over piece by piece so that it need not be
// held whole: each call gives the next piece (valid until the following
// call), an empty one after the last.
using ContentPieces = std::function<std::string_view()>;

// Replaces the file at `path` with the content so that it is at every moment
// either the old or the new file: a temporary file in the same folder gets
// the bytes, every write is checked, it reaches the disk and then takes the
// target's place. Just before that, the target must still be the version
// `expected` names (absent, for a file that did not exist when it was read).
// On Saved, `saved` names the new version. On any other outcome no
// temporary file is left behind.
SaveOutcome replaceFileAtomically(const std::string& path, const ContentPieces& content, const FileStamp& expected,
                                  FileStamp& saved, std::string& error);

// Why a save with this outcome left the file as it was, as a line meant to
// follow "ERROR: " (empty when it was saved): `error` when it failed; when
// another program changed the file meanwhile, a line that names the file as
// `thing` and `path` ("The registry mirror '...'") and asks for another run,
// since replacing it would have dropped that change without a trace. One
// text for every file a run saves, so users meet one wording.
std::string saveProblem(SaveOutcome outcome, std::string_view thing, const std::string& path, const std::string& error);

// Whether the file at `path` exists and is read-only for this run. Windows
// refuses to write such a file, whatever its folder allows, and so do saves.
bool readOnly(const std::string& path);

// Takes this run's turns on the folders holding the files at `paths` (which
// need not exist yet; empty entries are skipped), all at once and in one
// fixed order, so that two runs that need the same folders never each hold
// one that the other waits for. A run takes them at its start; the first
// read of a file and its replace then lie inside one turn. Folders this run
// holds already are skipped, and every turn ends with the process at the
// latest, however it ends. A turn that cannot be had because of something
// another user controls adds a line to `warnings` (meant to follow
// "WARNING: ") and the run goes on without it: the lost-update guard still
// protects the file. False, with `error` (meant to follow "ERROR: "), when
// another run held a folder for longer than the wait allows.
bool claimForThisRun(const std::vector<std::string>& paths, std::string& error, std::vector<std::string>& warnings);

// The same for one file, for readers and writers that meet a file the run
// did not announce at its start: nothing when its folder is held already.
// Warnings are not reported here; the run's start has said them.
bool claimForThisRun(const std::string& path, std::string& error);

// Ends this run's turn on the file's folder (after its replace), early rather
// than at the process's end: the lock goes (on POSIX its file in the user's
// lock folder with it). Nothing when the run holds none.
void releaseClaim(const std::string& path);

// The absolute form of `path`, against the current folder, naming the file
// itself (on POSIX, with the symbolic links of its last component followed
// where they can be trusted: see posix/SymbolicLinks.h).
// A bare file name means the current folder, on both back ends.
std::string absoluteFilePath(const std::string& path);

// Whether the folder the file would be created in exists.
bool parentFolderExists(const std::string& path);

}  // namespace gembroke::platform::files
