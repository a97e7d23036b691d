// The few operating-system services the converter needs. INI files go
// through our own engine on both builds (ini/), which reads and writes them
// exactly as Windows' private-profile functions would. On Windows the
// registry, copy and shell services are the real functions; on POSIX our own
// stand-ins (posix/). CMake links exactly one back end; nothing else in the
// program may call the operating system for these things.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Outcome.h"

namespace gembroke::platform {

// ---------------------------------------------------------------------------
// Private-profile (INI) files, with the reading rules of
// GetPrivateProfileIntA / GetPrivateProfileStringA.

// The integer at the start of the key's value; `defaultValue` when the file,
// section or key is missing or the value is empty. Wraps to 32 bits.
std::uint32_t profileReadInt(const char* section, const char* key, int defaultValue, const char* file);

// Copies the key's value (or `defaultValue` with trailing blanks removed when
// missing) into `buffer`, cut to capacity-1 characters and NUL-terminated.
// Returns the number of characters placed. A capacity of 0 places nothing.
std::size_t profileReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              std::size_t capacity, const char* file);

// Whether the file has a section of that name (matched as the profile
// functions match names), with keys or without. False when the file is
// missing or cannot be read.
bool profileHasSection(const char* section, const char* file);

// Sets key=value in the section, creating file, section and key as needed.
// False when the value cannot be stored.
bool profileWriteString(const char* section, const char* key, const char* value, const char* file);

struct CachedProfile;  // the engine's copy of one INI file

// One INI file, named once for the many calls below that work on it: they
// find its document without measuring or comparing the path again, and take
// names and values with their lengths, as the callers already know them.
struct ProfileFile {
    explicit ProfileFile(std::string filePath) : path(std::move(filePath)) {}
    std::string path;
    // Where the engine found the file last, and the state of its cache then;
    // kept by the engine only.
    mutable CachedProfile* found = nullptr;
    mutable std::uint64_t cacheState = 0;
};

// The functions above, on a file named once. The text of `defaultValue` and
// the names need no terminating NUL.
std::uint32_t profileReadInt(const ProfileFile& file, std::string_view section, std::string_view key, int defaultValue);
std::size_t profileReadString(const ProfileFile& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue, char* buffer, std::size_t capacity);
bool profileHasSection(const ProfileFile& file, std::string_view section);
bool profileWriteString(const ProfileFile& file, std::string_view section, std::string_view key,
                        std::string_view value);

// Empty while the INI file can be read and edited, or does not exist yet;
// otherwise a one-line description of why not, meant to follow "ERROR: ": a
// file that cannot be read, one in a form this back end cannot edit without
// damaging it (UTF-16 text), or one another program changed after it was
// read (profileFlush finds that out). Reads of such a file give the defaults
// and writes to it fail, so callers check this before trusting reads and
// before saving.
std::string profileProblem(const char* file);

// Empty while the INI file can be replaced by this run (or made, when it does
// not exist yet); otherwise why not, meant to follow "ERROR: ": a read-only
// file, or a new file whose folder is missing.
// Called before anything is written, so that nothing is.
std::string profileWriteProblem(const char* file);

// Drops this process's copy of the INI file unless it holds writes not yet
// flushed, so that a file that was only read need not stay in memory while
// another is written; a later call reads the file again.
void profileForget(const char* file);

// Makes every profile write so far durable: this is where the files reach
// the disk (atomically, one temporary file and a rename per file). Not done
// when at least one file kept its previous content; the reason is the first
// such file's. A file that another program changed since it was read stays
// refused afterwards (profileProblem says so): its pending writes are dropped.
Outcome profileFlush();

// ---------------------------------------------------------------------------
// Registry below HKEY_CURRENT_USER.

// Result codes, with the values of the Win32 error codes they stand for.
enum class RegResult : long {
    Success = 0,
    FileNotFound = 2,
    AccessDenied = 5,
    InvalidData = 13,
    MoreData = 234,
    Failed = 1,
};

enum class RegAccess { Read, Write, All };

class RegistryKey;
struct RegistryKeyCloser {
    void operator()(RegistryKey* key) const noexcept;  // RegCloseKey
};
using RegistryKeyHandle = std::unique_ptr<RegistryKey, RegistryKeyCloser>;

// RegOpenKeyExA: null when the key does not exist or cannot be opened.
RegistryKeyHandle registryOpenKey(const char* subKey, RegAccess access);

// RegCreateKeyExA: creates the key and all missing parents; null on failure.
RegistryKeyHandle registryCreateKey(const char* subKey);

// RegQueryValueExA. On entry *size is the capacity of `data`; on Success it
// is the number of bytes copied, on MoreData the number needed (and `data`
// is left untouched). The value's type is not reported: callers take bytes.
RegResult registryQueryValue(RegistryKey& key, const char* name, void* data, std::uint32_t* size);

// The same with a name of known length, which needs no terminating NUL.
RegResult registryQueryValue(RegistryKey& key, std::string_view name, void* data, std::uint32_t* size);

// RegSetValueExA with type REG_SZ and `size` bytes of data. Like Windows, a
// count that leaves out the terminating NUL gets it added (when the data does
// not end in NUL and data[size] is NUL), so a query then reports size+1.
RegResult registrySetString(RegistryKey& key, const char* name, const char* data, std::uint32_t size);

// Makes every registry write so far durable (POSIX: the mirror file is saved
// atomically); when it could not be, why not.
Outcome registryFlush();

// Like profileWriteProblem, for the registry (on POSIX its mirror file).
std::string registryWriteProblem();

// Empty while the registry is usable; otherwise a one-line description of
// why not (for instance a mirror file that does not parse, with its path and
// line), meant to follow "ERROR: ". Callers check it before trusting reads
// and before writing, so that a damaged mirror is never overwritten.
std::string registryProblem();

// ---------------------------------------------------------------------------
// Files and folders.

// Takes this run's turns, at its start, on every file it may read or
// replace: the INI files in `files` (empty entries are skipped) and, where
// the registry is a file of its own (POSIX), the registry mirror. See
// files::claimForThisRun in FileAccess.h for the order, the warnings and
// the error.
bool claimRunFiles(const std::vector<std::string>& files, std::string& error, std::vector<std::string>& warnings);

// Whether the file opens for reading (fopen "r" semantics; a folder does not).
// When it does not, `why` (when given) says why, as a line meant to follow
// "ERROR: ": the system's reason, which also tells a name the system cannot
// take at all (too long, or a character names cannot have) and, on Windows,
// a file that another program kept to itself beyond the wait for it.
bool fileOpensForReading(const char* path, std::string* why = nullptr);

// CopyFileA(source, target, TRUE): never overwrites an existing target, and a
// failed copy leaves no partial target behind. On failure `error` (when
// given) says which step failed and the system's reason, as a line meant to
// follow "ERROR: ".
bool copyFileNoOverwrite(const char* source, const char* target, std::string* error = nullptr);

// Whether `copy` is a plain file (not a link, a folder or a device) holding
// exactly the bytes of `original`, and one that no one else can have put
// there: it has one link (one name) and belongs to the owner of `original`
// or to the running user. False when either cannot be read.
bool isCopyOf(const char* copy, const char* original);

// FindFirstFileA on the path itself: true when something of that name exists.
bool pathExists(const char* path);

// CreateDirectoryA: creates the last folder of the path.
bool createFolder(const char* path);

// The current user's documents folder, created when missing
// (SHGetSpecialFolderPathA with CSIDL_PERSONAL and the create flag).
// Empty when it cannot be found.
std::string documentsFolder();

// A hint that the memory is about to be written whole: where the system can,
// it supplies all its pages at once, which costs about half as much as a
// fault on each. Nothing else changes; errors are ignored.
void prepareMemoryForWriting(void* start, std::size_t size) noexcept;

// The separator between folder names in a path: '\' on Windows, '/' on POSIX.
char pathSeparator();

// ---------------------------------------------------------------------------
// The console.

// Sets up standard output for the reports, before anything is written to it.
// Windows' C library gives a console or NUL no buffer and then writes it one
// character at a time (under Wine each write also asks the server about the
// console); there it gets one. Elsewhere the C library's own choice stands.
void prepareReportOutput();

// Puts out one whole report line. On Windows it is flushed at once, so that
// lines still appear as they happen; elsewhere it goes the C library's way
// (a pipe, say, then gets every line at exit in one write, as before).
void writeReportLine(std::string_view line);

}  // namespace gembroke::platform
