// Whole-file access for the INI engine on Windows (platform/FileAccess.h):
// CreateFileA/ReadFile to load; to save, a temporary file in the target's
// folder, every write checked, FlushFileBuffers, then ReplaceFileA over an
// existing target (which keeps its attributes and security) or MoveFileExA
// with write-through for a new one.
#include "platform/FileAccess.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/win32/Win32Error.h"

namespace gembroke::platform::files {

namespace {

using win32::FileHandle;
using win32::orNull;
using win32::systemMessage;

std::string describe(const std::string& what, const std::string& path, DWORD code)
{
    return what + " '" + path + "': " + systemMessage(code);
}

std::string folderOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return ".";
    // "C:\name": the root keeps its separator.
    if (separator == 0 || (separator == 2 && path[1] == ':')) return path.substr(0, separator + 1);
    return path.substr(0, separator);
}

// The version of an open file. Not GetFileInformationByHandle: the volume
// serial number it also fetches costs Wine a round trip to its mount manager,
// a process of its own, on every call, and a stamp is only ever compared
// with one of the same path, where the file index already tells one file
// from another. FileInternalInformation is that index, the same value
// GetFileInformationByHandle gives; Win32 has no call for it alone.
bool stampOf(HANDLE file, FileStamp& stamp)
{
    using QueryInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    static const auto queryInformationFile = reinterpret_cast<QueryInformationFile>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    FILE_INTERNAL_INFORMATION internal;
    IO_STATUS_BLOCK status;
    if (queryInformationFile == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        return false;
    }
    if (const NTSTATUS result =
            queryInformationFile(file, &status, &internal, sizeof internal, FileInternalInformation);
        result < 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    stamp = {};
    stamp.exists = true;
    stamp.index = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    stamp.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    stamp.modified = basic.LastWriteTime.QuadPart;
    return true;
}

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The version of the file now at `path`; an absent stamp when there is none.
// False (with the last error set) when that cannot be told.
bool currentStamp(const std::string& path, FileStamp& stamp)
{
    stamp = {};
    const FileHandle file(orNull(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (file == nullptr) return isMissing(GetLastError());
    return stampOf(file.get(), stamp);
}

bool writeAll(HANDLE file, std::string_view bytes)
{
    // One call per chunk: a DWORD counts at most 4 GiB, and a crash-safety
    // test can stop the save between chunks.
    constexpr std::size_t Chunk = 1 << 20;
    while (!bytes.empty()) {
        if (fault::injected(fault::Step::Write)) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        const DWORD wanted = static_cast<DWORD>(std::min(bytes.size(), Chunk));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), wanted, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

ReadOutcome readWholeFile(const std::string& path, FileBytes& bytes, FileStamp& stamp, std::string& error)
{
    bytes.clear();
    stamp = {};
    // A folder does not open as a file at all; say what it is rather than
    // "access denied".
    if (const DWORD attributes = GetFileAttributesA(path.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "'" + path + "' is a folder, not a regular file";
        return ReadOutcome::Failed;
    }
    // The share modes of the profile functions: other programs may go on
    // reading and writing the file meanwhile; the save finds out if they did.
    const FileHandle file(orNull(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (file == nullptr) {
        const DWORD code = GetLastError();
        if (isMissing(code)) return ReadOutcome::Missing;
        error = describe("Could not open", path, code);
        return ReadOutcome::Failed;
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        error = "'" + path + "' is not a regular file";
        return ReadOutcome::Failed;
    }
    if (!stampOf(file.get(), stamp)) {
        error = describe("Could not examine", path, GetLastError());
        return ReadOutcome::Failed;
    }
    // One byte more than the file holds, so that the read which finds its end
    // has room and a large file is never copied into a grown buffer.
    bytes.reserve(static_cast<std::size_t>(stamp.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.capacity()) bytes.reserve(bytes.capacity() / 2 * 3 + 4096);  // it grew meanwhile
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.capacity() - filled, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + filled, wanted, &got, nullptr)) {
            error = describe("Could not read", path, GetLastError());
            bytes.clear();
            return ReadOutcome::Failed;
        }
        if (got == 0) break;
        filled += got;
        bytes.resize(filled);
    }
    return ReadOutcome::Read;
}

namespace {

// The steps that put a finished file in place each count as one of the
// fault seam's renames, which fail as a failing disk would.
bool renameInjected()
{
    if (!fault::injected(fault::Step::Rename)) return false;
    SetLastError(ERROR_WRITE_FAULT);
    return true;
}

bool replaceExisting(const std::string& path, const char* temporary)
{
    if (renameInjected()) return false;
    if (fault::injected(fault::Step::HalfReplace)) {
        DeleteFileA(path.c_str());
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return false;
    }
    return ReplaceFileA(path.c_str(), temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE;
}

bool moveInPlace(const char* temporary, const std::string& path, DWORD flags)
{
    if (renameInjected()) return false;
    return MoveFileExA(temporary, path.c_str(), flags | MOVEFILE_WRITE_THROUGH) != FALSE;
}

}  // namespace

SaveOutcome replaceFileAtomically(const std::string& path, const ContentPieces& content, const FileStamp& expected,
                                  FileStamp& saved, std::string& error)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "'" + path + "' is a folder, not a regular file";
        return SaveOutcome::Failed;
    }
    // Windows' own profile functions refuse to write a read-only file;
    // ReplaceFileA would not ask.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = "The configuration file '" + path + "' is read-only";
        return SaveOutcome::Failed;
    }

    const std::string folder = folderOf(path);
    char temporary[MAX_PATH + 1] = {};
    if (GetTempFileNameA(folder.c_str(), "gbk", 0, temporary) == 0) {
        error = describe("Could not create a temporary file in", folder, GetLastError());
        return SaveOutcome::Failed;
    }
    auto fail = [&](const char* what, const std::string& where) {
        const DWORD code = GetLastError();
        DeleteFileA(temporary);
        error = describe(what, where, code);
        return SaveOutcome::Failed;
    };

    {
        FileHandle file(orNull(
            CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
        // The handle must be closed before the file can be deleted.
        auto failOpen = [&](const char* what) {
            const DWORD code = GetLastError();
            file.reset();
            SetLastError(code);
            return fail(what, temporary);
        };
        if (file == nullptr) return fail("Could not open", temporary);
        for (std::string_view piece = content(); !piece.empty(); piece = content()) {
            if (!writeAll(file.get(), piece)) return failOpen("Could not write");
        }
        if (!FlushFileBuffers(file.get())) return failOpen("Could not write");
    }

    // ReplaceFileA carries the replaced file's attributes over on Windows, but
    // not everywhere it is emulated; set the ones that describe the file
    // (not read-only: that was refused above) on the new one beforehand.
    constexpr DWORD Carried =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (exists && (attributes & Carried) != 0 && !SetFileAttributesA(temporary, attributes & Carried)) {
        return fail("Could not set the attributes of", temporary);
    }

    // Another program's edit since the read would be lost without a trace;
    // what is left between this check and the replace is a window of a few
    // calls, not of the whole conversion.
    FileStamp current;
    if (!currentStamp(path, current)) return fail("Could not examine", path);
    if (current != expected) {
        DeleteFileA(temporary);
        return SaveOutcome::ChangedMeanwhile;
    }

    if (!(current.exists ? replaceExisting(path, temporary)
                         : moveInPlace(temporary, path, MOVEFILE_REPLACE_EXISTING))) {
        const DWORD code = GetLastError();
        // ReplaceFileA can fail after the replaced file has gone
        // (ERROR_UNABLE_TO_MOVE_REPLACEMENT and _2), leaving the temporary
        // file as the only copy of the configuration: it must not be
        // deleted, but put where the replaced one was (unless another
        // program has put a file there meanwhile).
        if (!current.exists || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            SetLastError(code);
            return fail("Could not replace", path);
        }
        if (!moveInPlace(temporary, path, 0)) {
            error = describe("Could not replace", path, code) + "; its new content is kept in '" + temporary + "'";
            return SaveOutcome::Failed;
        }
    }
    if (!currentStamp(path, saved)) saved = {};
    return SaveOutcome::Saved;
}

std::string absoluteFilePath(const std::string& path)
{
    const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::string absolute(needed, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), needed, absolute.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    absolute.resize(length);
    return absolute;
}

bool parentFolderExists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(folderOf(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool readOnly(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

namespace {

// A lock file beside the configuration, opened without sharing: a second
// run cannot open it until the first one ends, and it goes with the last
// handle, a killed run's too.
// One per folder, as on POSIX.
std::string lockPathOf(const std::string& path)
{
    std::string folder = folderOf(absoluteFilePath(path));
    if (!folder.ends_with('\\')) folder += '\\';
    return folder + ".gembroke.lock";
}

std::vector<std::pair<std::string, FileHandle>>& heldLocks()
{
    static std::vector<std::pair<std::string, FileHandle>> held;
    return held;
}

}  // namespace

void releaseClaim(const std::string& path)
{
    auto& held = heldLocks();
    const std::string lockPath = lockPathOf(path);
    std::erase_if(held, [&](const auto& entry) { return entry.first == lockPath; });
}

bool claimForThisRun(const std::string& path, std::string& error)
{
    const std::string lockPath = lockPathOf(path);
    auto& held = heldLocks();
    for (const auto& entry : held) {
        if (entry.first == lockPath) return true;
    }
    const long waitMs = fault::lockWaitMilliseconds(20000);
    const ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(waitMs);
    for (;;) {
        FileHandle lock(orNull(CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
        if (lock != nullptr) {
            held.emplace_back(lockPath, std::move(lock));
            return true;
        }
        const DWORD code = GetLastError();
        // Only another run's lock is waited for; a folder this run may not
        // write to has nothing it could replace either.
        // (A lock file on its way out after the other run ended answers
        // "access denied" for a moment.)
        const bool taken =
            code == ERROR_SHARING_VIOLATION ||
            (code == ERROR_ACCESS_DENIED && GetFileAttributesA(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!taken) return true;
        if (GetTickCount64() >= giveUp) {
            error = "'" + path + "' is in use by another run of this program; gave up waiting after " +
                    std::to_string((waitMs + 999) / 1000) + " s";
            return false;
        }
        Sleep(20);
    }
}

bool claimForThisRun(const std::vector<std::string>& paths, std::string& error, std::vector<std::string>&)
{
    // One order for every run, whatever order its files were named in.
    std::vector<std::pair<std::string, std::string>> byLock;
    for (const std::string& path : paths) {
        if (!path.empty()) byLock.emplace_back(lockPathOf(path), path);
    }
    std::sort(byLock.begin(), byLock.end());
    for (const auto& [lockPath, path] : byLock) {
        if (!claimForThisRun(path, error)) return false;
    }
    return true;
}

}  // namespace gembroke::platform::files
