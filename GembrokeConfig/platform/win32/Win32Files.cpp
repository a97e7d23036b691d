// Whole-file access for the INI engine on Windows (platform/FileAccess.h):
// CreateFileW/ReadFile to load; to save, a temporary file in the target's
// folder, every write checked, FlushFileBuffers, then ReplaceFileW over an
// existing target (which keeps its attributes and security) or MoveFileExW
// with write-through for a new one. The wide functions with paths from
// LongPath.h, so that paths of any length work; a file another program
// holds for a moment is waited for (Win32Retry.h).
#include "platform/FileAccess.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/win32/LongPath.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Leftovers.h"
#include "platform/win32/Win32LinkRule.h"
#include "platform/win32/Win32Retry.h"
#include "platform/win32/Win32RunLock.h"
#include "platform/win32/Win32TempFile.h"

namespace gembroke::platform::files {

namespace {

using win32::FileHandle;
using win32::folderOf;
using win32::orNull;
using win32::retryWhileInUse;
using win32::systemMessage;
using win32::systemPath;

std::string describe(const std::string& what, const std::string& path, DWORD code)
{
    return what + " '" + path + "': " + systemMessage(code) + win32::inUseNote(code);
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(systemPath(path).c_str()); }

// Opens an existing file, waiting while another program holds it.
FileHandle openExisting(const std::string& path, DWORD access, DWORD share)
{
    const std::wstring name = systemPath(path);
    FileHandle file;
    retryWhileInUse([&] {
        file.reset(
            orNull(CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
        return file != nullptr;
    });
    return file;
}

// Removes the temporary file, waiting while another program (a scanner that
// found it new) holds it. The last error is left as it was.
void removeTemporary(const std::string& temporary)
{
    const DWORD code = GetLastError();
    const std::wstring name = systemPath(temporary);
    retryWhileInUse([&] { return DeleteFileW(name.c_str()) != FALSE; });
    SetLastError(code);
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
    const FileHandle file = openExisting(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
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

ReadOutcome readWholeFile(const std::string& named, FileBytes& bytes, FileStamp& stamp, std::string& error)
{
    bytes.clear();
    stamp = {};
    std::string path;
    if (!win32::followLink(named, path, error)) return ReadOutcome::Failed;
    // A folder does not open as a file at all; say what it is rather than
    // "access denied".
    if (const DWORD attributes = attributesOf(path);
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "'" + path + "' is a folder, not a regular file";
        return ReadOutcome::Failed;
    }
    // The share modes of the profile functions: other programs may go on
    // reading and writing the file meanwhile; the save finds out if they did.
    const FileHandle file = openExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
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

// Whether ReplaceFileW will get the two files as it opens them: the replaced
// one for reading and deleting, sharing everything, the replacement for
// itself alone. Where another program shuts either open out, ReplaceFileW
// may fail only after it has made a temporary file of its own beside the
// target (Wine's "rf*.tmp"), which nothing would remove; so it is called only
// once both open.
bool replaceable(const std::wstring& replaced, const std::wstring& replacement)
{
    const FileHandle old(orNull(CreateFileW(replaced.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (old == nullptr) return false;
    const FileHandle fresh(orNull(CreateFileW(replacement.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE,
                                              0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    return fresh != nullptr;
}

bool replaceExisting(const std::string& path, const std::string& temporary)
{
    if (renameInjected()) return false;
    const std::wstring replaced = systemPath(path);
    const std::wstring replacement = systemPath(temporary);
    if (fault::injected(fault::Step::HalfReplace)) {
        DeleteFileW(replaced.c_str());
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return false;
    }
    return retryWhileInUse([&] {
        return replaceable(replaced, replacement) &&
               ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr) != FALSE;
    });
}

bool moveInPlace(const std::string& temporary, const std::string& path, DWORD flags)
{
    if (renameInjected()) return false;
    const std::wstring from = systemPath(temporary);
    const std::wstring to = systemPath(path);
    return retryWhileInUse(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != FALSE; });
}

// Removes the temporary file and says why a save failed, with the reason
// GetLastError() gives.
SaveOutcome failSave(const char* what, const std::string& where, const std::string& temporary, std::string& error)
{
    const DWORD code = GetLastError();
    removeTemporary(temporary);
    error = describe(what, where, code);
    return SaveOutcome::Failed;
}

// Why the file at `path` (with these attributes) cannot be replaced; empty
// when it can.
std::string refusal(const std::string& path, DWORD attributes)
{
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "'" + path + "' is a folder, not a regular file";
    // Windows' own profile functions refuse to write a read-only file;
    // ReplaceFileW would not ask.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return "The configuration file '" + path + "' is read-only";
    return {};
}

// Writes the content to the new file, flushes and closes it: the handle must
// be closed before the file can be deleted. GetLastError() tells why when
// the result is false.
bool writeAndClose(FileHandle file, const ContentPieces& content)
{
    bool written = true;
    for (std::string_view piece = content(); !piece.empty(); piece = content()) {
        if (!writeAll(file.get(), piece)) {
            written = false;
            break;
        }
    }
    if (written && FlushFileBuffers(file.get())) return true;
    const DWORD code = GetLastError();
    file.reset();
    SetLastError(code);
    return false;
}

// ReplaceFileW carries the replaced file's attributes over on Windows, but
// not everywhere it is emulated; the ones that describe the file (not
// read-only: that was refused before) are set on the new one beforehand.
bool carryAttributes(const std::string& temporary, DWORD attributes)
{
    constexpr DWORD Carried =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((attributes & Carried) == 0) return true;
    return retryWhileInUse(
        [&] { return SetFileAttributesW(systemPath(temporary).c_str(), attributes & Carried) != FALSE; });
}

// Puts the complete temporary file where `path` is (or was not, when
// `existed` is false).
SaveOutcome putInPlace(const std::string& path, const std::string& temporary, bool existed, std::string& error)
{
    if (existed ? replaceExisting(path, temporary) : moveInPlace(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
        return SaveOutcome::Saved;
    }
    const DWORD code = GetLastError();
    // ReplaceFileW can fail after the replaced file has gone
    // (ERROR_UNABLE_TO_MOVE_REPLACEMENT and _2), leaving the temporary
    // file as the only copy of the configuration: it must not be
    // deleted, but put where the replaced one was (unless another
    // program has put a file there meanwhile).
    if (!existed || attributesOf(path) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(code);
        return failSave("Could not replace", path, temporary, error);
    }
    if (!moveInPlace(temporary, path, 0)) {
        error = describe("Could not replace", path, code) + "; its new content is kept in '" + temporary + "'";
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

}  // namespace

SaveOutcome replaceFileAtomically(const std::string& named, const ContentPieces& content, const FileStamp& expected,
                                  FileStamp& saved, std::string& error)
{
    // A link that may be followed stays a link: the file it leads to is the
    // one replaced.
    std::string path;
    if (!win32::followLink(named, path, error)) return SaveOutcome::Failed;
    const DWORD attributes = attributesOf(path);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (error = refusal(path, attributes); !error.empty()) return SaveOutcome::Failed;

    const std::string folder = folderOf(path);
    // Under this run's turn no other run of ours saves here: temporary files
    // of ours in the folder are what killed runs left.
    if (win32::firstWriteUnderRunLock(path)) win32::removeLeftovers(folder);
    std::string temporary;
    FileHandle created = win32::createTemporaryFile(folder, temporary);
    if (created == nullptr) {
        error = describe("Could not create a temporary file in", folder, GetLastError());
        return SaveOutcome::Failed;
    }
    if (!writeAndClose(std::move(created), content)) return failSave("Could not write", temporary, temporary, error);
    if (exists && !carryAttributes(temporary, attributes)) {
        return failSave("Could not set the attributes of", temporary, temporary, error);
    }

    // Another program's edit since the read would be lost without a trace;
    // what is left between this check and the replace is a window of a few
    // calls, not of the whole conversion.
    FileStamp current;
    if (!currentStamp(path, current)) return failSave("Could not examine", path, temporary, error);
    if (current != expected) {
        removeTemporary(temporary);
        return SaveOutcome::ChangedMeanwhile;
    }
    if (const SaveOutcome placed = putInPlace(path, temporary, current.exists, error); placed != SaveOutcome::Saved) {
        return placed;
    }
    if (!currentStamp(path, saved)) saved = {};
    return SaveOutcome::Saved;
}

std::string absoluteFilePath(const std::string& path)
{
    // The wide function: GetFullPathNameA gives up on paths of more than
    // MAX_PATH characters.
    const std::string absolute = win32::narrowed(win32::fullPath(win32::widened(path)));
    return absolute.empty() ? path : absolute;
}

bool parentFolderExists(const std::string& path)
{
    const DWORD attributes = attributesOf(folderOf(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool readOnly(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace gembroke::platform::files
