// The private-profile functions, the same on every back end. Each file is read
// and parsed once per process into an IniDocument; reads and writes work on
// that copy and profileFlush() puts every changed file on disk, atomically.
// Windows' own functions instead rewrite the whole file for every value,
// which a conversion of thousands of values cannot afford, and leave a
// half-written file when stopped.
#include "platform/ini/ProfileCache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "platform/ini/IniDocument.h"
#include "text/ByteOrderMark.h"
#include "text/LeadingNumber.h"
#include "text/TextScan.h"

namespace gembroke::platform {

// Named outside the anonymous namespace only because a ProfileFile keeps a
// pointer to one; nothing outside this file sees its members.
struct CachedProfile {
    std::string path;  // the file itself: absolute, symbolic links followed
    ini::IniDocument document;
    files::FileStamp readVersion;  // the version read; a save may replace only that
    bool exists = false;           // the file was there when it was read
    bool readable = true;          // false: it exists but could not be read; never written then
    std::string problem;           // why it is not readable
    bool changed = false;          // holds writes that are not on disk yet
};

namespace {

struct ProfileCache {
    // By the file's absolute path (links followed): one entry per file.
    std::unordered_map<std::string, std::unique_ptr<CachedProfile>> files;
    // By the path exactly as callers pass it, so that the thousands of calls
    // of a conversion find their file without a system call (the program
    // never changes its working folder, so a relative spelling stays put).
    std::unordered_map<std::string, CachedProfile*> spellings;
    // The spelling asked for last: a conversion asks for one file thousands
    // of times in a row, and comparing is cheaper than hashing a path.
    std::string lastSpelling;
    CachedProfile* last = nullptr;
    // The buffer of a file forgotten, for the next file read: its pages are
    // in memory already (a conversion forgets its input, then reads its
    // target).
    files::FileBytes spare;
    // Changes whenever an entry goes away, so that a ProfileFile that found
    // its entry before knows to look again.
    std::uint64_t state = 1;
};

ProfileCache& profileCache()
{
    static ProfileCache cache;
    return cache;
}

// A byte order mark of UTF-16, either byte order.
bool isUtf16(std::string_view bytes)
{
    return bytes.starts_with(Utf16LeByteOrderMark) || bytes.starts_with(Utf16BeByteOrderMark);
}

CachedProfile* loadProfile(ProfileCache& cache, const char* file);

// Why a new file cannot be made, as a line meant to follow "ERROR: ".
std::string missingFolder(const std::string& path)
{
    return "The folder of the configuration file '" + path + "' does not exist";
}

// The entry for a spelling not asked for last, which becomes the one asked
// for last.
CachedProfile* switchProfile(ProfileCache& cache, const char* file)
{
    const auto known = cache.spellings.find(file);
    cache.last = known != cache.spellings.end() ? known->second : loadProfile(cache, file);
    cache.lastSpelling = file;
    return cache.last;
}

// The file's document, read on first use. Null only for a null path.
// (Only the check every call makes is inlined.)
inline CachedProfile* profileFor(const char* file)
{
    if (file == nullptr) return nullptr;
    ProfileCache& cache = profileCache();
    // One pass that stops at the first difference: comparing with a
    // std::string would measure the caller's text first.
    if (cache.last != nullptr && std::strcmp(cache.lastSpelling.c_str(), file) == 0) return cache.last;
    return switchProfile(cache, file);
}

// The entry for a spelling not asked for before, made (and the file read)
// when new.
CachedProfile* loadProfile(ProfileCache& cache, const char* file)
{
    // Made absolute once: Windows' own functions would look for a bare file
    // name in the Windows folder and silently give defaults.
    const std::string target = files::absoluteFilePath(file);
    if (auto found = cache.files.find(target); found != cache.files.end()) {
        return cache.spellings.emplace(file, found->second.get()).first->second;
    }

    auto entry = std::make_unique<CachedProfile>();
    entry->path = target;
    files::FileBytes bytes = std::move(cache.spare);
    std::string error;
    // Runs on one file take turns from this first read to the replace.
    const bool ourTurn = files::claimForThisRun(target, error);
    switch (ourTurn ? files::readWholeFile(target, bytes, entry->readVersion, error) : files::ReadOutcome::Failed) {
    case files::ReadOutcome::Read:
        entry->exists = true;
        if (isUtf16(bytes.view())) {
            // Windows reads such a file as Unicode and writes Unicode back;
            // read as single bytes it holds no key at all, and a single-byte
            // edit would spoil it.
            entry->readable = false;
            entry->problem =
                "The configuration file '" + target + "' is UTF-16 text; save it as ANSI text and run again";
            break;
        }
        entry->document = ini::IniDocument(std::move(bytes));
        break;
    case files::ReadOutcome::Missing:
        break;
    case files::ReadOutcome::Failed:
        // Reads give the defaults, as Windows gives them for a file it cannot
        // open; writing would replace content we never saw, so writes fail.
        entry->exists = true;
        entry->readable = false;
        entry->problem = "Cannot read the configuration file: " + error;
        break;
    }
    CachedProfile* profile = cache.files.emplace(target, std::move(entry)).first->second.get();
    cache.spellings.emplace(file, profile);
    return profile;
}

// The entry of a file named once: found by the path the first time, and
// after any entry went away since.
CachedProfile* profileOf(const ProfileFile& file)
{
    const ProfileCache& cache = profileCache();
    if (file.found != nullptr && file.cacheState == cache.state) return file.found;
    CachedProfile* profile = profileFor(file.path.c_str());
    file.found = profile;
    file.cacheState = cache.state;
    return profile;
}

std::optional<std::string_view> lookUp(const CachedProfile* profile, std::string_view section, std::string_view key)
{
    if (profile == nullptr) return std::nullopt;
    return profile->document.find(section, key);
}

// The value, or nothing when the file, section or key is missing. A null
// section or key (Windows' enumeration requests) finds nothing.
std::optional<std::string_view> lookUp(const char* section, const char* key, const char* file)
{
    if (section == nullptr || key == nullptr) return std::nullopt;
    return lookUp(profileFor(file), section, key);
}

std::uint32_t readInt(const std::optional<std::string_view>& value, int defaultValue)
{
    if (!value || value->empty()) return static_cast<std::uint32_t>(defaultValue);
    return leadingNumber(*value, NumberBase::DecimalOrHexadecimal);
}

std::size_t readString(const std::optional<std::string_view>& value, std::string_view defaultValue, char* buffer,
                       std::size_t capacity)
{
    std::string_view text;
    if (value) {
        text = *value;
    } else {
        text = scan::trimRight(defaultValue, [](char c) { return c == ' '; });
    }
    const std::size_t placed = std::min(text.size(), capacity - 1);
    if (placed > 0) std::memcpy(buffer, text.data(), placed);
    buffer[placed] = '\0';
    return placed;
}

bool writeString(CachedProfile* profile, std::string_view section, std::string_view key, std::string_view value)
{
    if (profile == nullptr || !profile->readable) return false;
    // Windows fails at once when the folder is missing; the first write to a
    // new file checks for it, so that the failure shows where Windows shows it.
    // (profileWriteProblem then says why.)
    if (!profile->exists && !profile->changed && !files::parentFolderExists(profile->path)) return false;
    profile->document.set(section, key, value);
    profile->changed = true;
    return true;
}

}  // namespace

std::uint32_t profileReadInt(const char* section, const char* key, int defaultValue, const char* file)
{
    return readInt(lookUp(section, key, file), defaultValue);
}

std::uint32_t profileReadInt(const ProfileFile& file, std::string_view section, std::string_view key, int defaultValue)
{
    return readInt(lookUp(profileOf(file), section, key), defaultValue);
}

std::size_t profileReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              std::size_t capacity, const char* file)
{
    if (buffer == nullptr || capacity == 0) return 0;
    return readString(lookUp(section, key, file), defaultValue != nullptr ? defaultValue : "", buffer, capacity);
}

std::size_t profileReadString(const ProfileFile& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue, char* buffer, std::size_t capacity)
{
    if (buffer == nullptr || capacity == 0) return 0;
    return readString(lookUp(profileOf(file), section, key), defaultValue, buffer, capacity);
}

bool profileHasSection(const char* section, const char* file)
{
    const CachedProfile* profile = profileFor(file);
    return section != nullptr && profile != nullptr && profile->document.hasSection(section);
}

bool profileHasSection(const ProfileFile& file, std::string_view section)
{
    const CachedProfile* profile = profileOf(file);
    return profile != nullptr && profile->document.hasSection(section);
}

std::string profileProblem(const char* file)
{
    const CachedProfile* profile = profileFor(file);
    return profile != nullptr ? profile->problem : std::string();
}

std::string profileWriteProblem(const char* file)
{
    const CachedProfile* profile = profileFor(file);
    if (profile == nullptr) return {};
    if (!profile->exists && !files::parentFolderExists(profile->path)) return missingFolder(profile->path);
    if (!profile->exists || !files::readOnly(profile->path)) return {};
    return "The configuration file '" + profile->path + "' is read-only";
}

bool profileWriteString(const char* section, const char* key, const char* value, const char* file)
{
    // Windows deletes a section or key for a null key or value; nothing here
    // asks for that, so such a call simply stores nothing.
    if (section == nullptr || key == nullptr || value == nullptr) return false;
    return writeString(profileFor(file), section, key, value);
}

bool profileWriteString(const ProfileFile& file, std::string_view section, std::string_view key, std::string_view value)
{
    return writeString(profileOf(file), section, key, value);
}

void profileForget(const char* file)
{
    if (file == nullptr) return;
    ProfileCache& cache = profileCache();
    const auto spelled = cache.spellings.find(file);
    if (spelled == cache.spellings.end() || spelled->second->changed) return;
    CachedProfile* profile = spelled->second;
    if (files::FileBytes bytes = std::move(profile->document).releaseBytes();
        bytes.capacity() > cache.spare.capacity()) {
        cache.spare = std::move(bytes);
    }
    std::erase_if(cache.spellings, [profile](const auto& entry) { return entry.second == profile; });
    if (cache.last == profile) {
        cache.last = nullptr;
        cache.lastSpelling.clear();
    }
    std::erase_if(cache.files, [profile](const auto& entry) { return entry.second.get() == profile; });
    ++cache.state;
}

Outcome profileFlush()
{
    Outcome result;
    for (auto& [key, profile] : profileCache().files) {
        if (!profile->changed) continue;
        std::string error;
        // Written straight from the document: a large file is never held twice.
        ini::IniDocument::Pieces pieces(profile->document);
        const files::ContentPieces content = [&pieces] { return pieces.next(); };
        const files::SaveOutcome outcome =
            files::replaceFileAtomically(profile->path, content, profile->readVersion, profile->readVersion, error);
        files::releaseClaim(profile->path);
        if (outcome == files::SaveOutcome::Saved) {
            profile->changed = false;
            profile->exists = true;
            continue;
        }
        const std::string why = files::saveProblem(outcome, "The configuration file", profile->path, error);
        if (result.done) result = Outcome::failed(why);
        if (outcome == files::SaveOutcome::ChangedMeanwhile) {
            // The run is repeated on the file as it is now. The pending
            // writes are dropped with the save: they were made against a file
            // that no longer exists in that form, and nothing read from this
            // copy may be trusted any more.
            profile->readable = false;
            profile->changed = false;
            profile->problem = why;
        }
    }
    return result;
}

void ini::resetProfileCacheForTesting()
{
    for (const auto& [key, profile] : profileCache().files) files::releaseClaim(profile->path);
    const std::uint64_t nextState = profileCache().state + 1;
    profileCache() = ProfileCache{};
    profileCache().state = nextState;
}

}  // namespace gembroke::platform
