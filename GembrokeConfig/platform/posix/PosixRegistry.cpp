// HKEY_CURRENT_USER on POSIX: one file as regedit writes it, by default
// $XDG_CONFIG_HOME/gembroke/HKEY_CURRENT_USER.reg (~/.config when that is not
// set), or wherever GEMBROKE_REGISTRY points. It is loaded on first use and
// saved by registryFlush() in the form it was read in (a new one as
// REGEDIT4); a file that does not parse is reported through registryProblem()
// and never written over.
//
// A version 5 file holds Unicode, which the hive keeps as the registry does;
// the functions here convert at the edge, as the A functions of Windows do,
// through Windows-1252 (TextEncoding.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/HomeFolder.h"
#include "platform/posix/RegistryCache.h"
#include "platform/posix/RegistryHive.h"
#include "platform/posix/TextEncoding.h"

namespace gembroke::platform {

// What a handle stands for: one key of the hive and the access it was opened
// with. Keys live as long as the hive, which lives for the process.
class RegistryKey {
public:
    RegistryKey(posix::RegistryHive::Key& key, RegAccess access) : key_(key), access_(access) {}

    posix::RegistryHive::Key& key() const { return key_; }
    bool mayRead() const { return access_ != RegAccess::Write; }
    bool mayWrite() const { return access_ != RegAccess::Read; }

private:
    posix::RegistryHive::Key& key_;
    RegAccess access_;
};

void RegistryKeyCloser::operator()(RegistryKey* key) const noexcept { delete key; }

namespace {

struct Mirror {
    bool loaded = false;
    std::string path;
    posix::RegistryHive hive;
    std::string problem;           // non-empty: the mirror is unusable and stays untouched
    bool changed = false;          // holds writes that are not on disk yet
    files::FileStamp readVersion;  // what a save may replace
    // Reused by every call, so that a query allocates nothing once warm.
    std::string name;
    std::string data;
};

Mirror& mirror()
{
    static Mirror state;
    return state;
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Empty when there is no home to put the mirror in.
std::string mirrorPath()
{
    if (std::string path = variable("GEMBROKE_REGISTRY"); !path.empty()) return path;
    std::string config = variable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (config.empty() || config.front() != '/') {
        const std::string home = posix::homeFolder();
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/gembroke/HKEY_CURRENT_USER.reg";
}

Mirror& loadedMirror()
{
    Mirror& state = mirror();
    if (state.loaded) return state;
    state.loaded = true;
    state.path = mirrorPath();
    if (state.path.empty()) {
        state.problem = "Cannot place the registry mirror: set GEMBROKE_REGISTRY or HOME";
        return state;
    }

    files::FileBytes bytes;
    std::string error;
    // Runs on the mirror take turns from this first read to the replace.
    if (!files::claimForThisRun(state.path, error)) {
        state.problem = "Cannot read the registry mirror: " + error;
        return state;
    }
    switch (files::readWholeFile(state.path, bytes, state.readVersion, error)) {
    case files::ReadOutcome::Missing:
        return state;
    case files::ReadOutcome::Failed:
        state.problem = "Cannot read the registry mirror: " + error;
        return state;
    case files::ReadOutcome::Read:
        break;
    }
    posix::RegistryHive::ParseError parseError;
    if (auto hive = posix::RegistryHive::parse(std::move(bytes), parseError)) {
        state.hive = std::move(*hive);
    } else if (parseError.notRegistryFile) {
        state.problem = "The registry mirror '" + state.path + "' is not a registry file: " + parseError.reason;
    } else {
        state.problem = "The registry mirror '" + state.path + "' is damaged at line " +
                        std::to_string(parseError.line) + ": " + parseError.reason;
    }
    return state;
}

// A name or path as the hive spells it, from the program's single-byte text;
// valid until the next call.
std::string_view hiveText(Mirror& state, std::string_view given)
{
    if (!state.hive.holdsUnicode() || posix::isAscii(given)) return given;
    state.name = posix::ansiToUtf8(given);
    return state.name;
}

std::string_view hiveText(const char* text) { return hiveText(mirror(), text != nullptr ? text : ""); }

}  // namespace

RegistryKeyHandle registryOpenKey(const char* subKey, RegAccess access)
{
    Mirror& state = loadedMirror();
    if (!state.problem.empty()) return nullptr;
    posix::RegistryHive::Key* key = state.hive.find(hiveText(subKey));
    if (key == nullptr) return nullptr;
    return RegistryKeyHandle(new RegistryKey(*key, access));
}

RegistryKeyHandle registryCreateKey(const char* subKey)
{
    Mirror& state = loadedMirror();
    if (!state.problem.empty() || subKey == nullptr) return nullptr;
    const std::string_view path = hiveText(subKey);
    posix::RegistryHive::Key* key = state.hive.find(path);
    if (key == nullptr) {
        key = state.hive.create(path);
        if (key == nullptr) return nullptr;
        state.changed = true;
    }
    return RegistryKeyHandle(new RegistryKey(*key, RegAccess::All));
}

RegResult registryQueryValue(RegistryKey& key, const char* name, void* data, std::uint32_t* size)
{
    return registryQueryValue(key, std::string_view(name != nullptr ? name : ""), data, size);
}

RegResult registryQueryValue(RegistryKey& key, std::string_view name, void* data, std::uint32_t* size)
{
    if (size == nullptr) return RegResult::Failed;
    if (!key.mayRead()) return RegResult::AccessDenied;
    // What RegQueryValueExA hands out: text data in the ANSI code page.
    std::uint32_t length = 0;
    const std::uint32_t capacity = data != nullptr ? *size : 0;
    Mirror& state = mirror();
    if (!key.key().readInto(hiveText(state, name), static_cast<char*>(data), capacity, length, state.data)) {
        return RegResult::FileNotFound;
    }
    *size = length;
    return data != nullptr && length > capacity ? RegResult::MoreData : RegResult::Success;
}

RegResult registrySetString(RegistryKey& key, const char* name, const char* data, std::uint32_t size)
{
    if (!key.mayWrite()) return RegResult::AccessDenied;
    if (data == nullptr && size != 0) return RegResult::Failed;
    const std::string_view valueName = name != nullptr ? name : "";
    if (!posix::RegistryHive::isStorableName(valueName)) return RegResult::Failed;

    // Like RegSetValueExA: a count that leaves out the terminating NUL gets it
    // added, so "abc" with count 3 is stored as the 4 bytes "abc\0".
    std::size_t stored = size;
    if (size > 0 && data[size - 1] != '\0' && data[size] == '\0') ++stored;

    std::string_view bytes(data != nullptr ? data : "", stored);
    std::string utf16;
    if (mirror().hive.holdsUnicode()) {
        utf16 = posix::ansiToUtf16(bytes);
        bytes = utf16;
    }
    key.key().setValue(hiveText(name), posix::RegTypeString, bytes);
    loadedMirror().changed = true;
    return RegResult::Success;
}

Outcome registryFlush()
{
    Mirror& state = mirror();
    if (!state.loaded) return {};
    if (!state.problem.empty()) return Outcome::failed(state.problem);
    if (!state.changed) return {};
    // The folders above the mirror file are private to the user, as the file is.
    if (!posix::createHeldFoldersAbove(state.path)) {
        return Outcome::failed("Could not create the folder of the registry mirror '" + state.path +
                               "': " + std::strerror(errno));
    }
    std::string error;
    // Written as it is made: a large mirror is never held twice.
    posix::RegistryHive::Pieces pieces(state.hive);
    const files::SaveOutcome outcome = files::replaceFileAtomically(
        state.path, [&pieces] { return pieces.next(); }, state.readVersion, state.readVersion, error);
    files::releaseClaim(state.path);
    if (outcome == files::SaveOutcome::Saved) {
        state.changed = false;
        return {};
    }
    const std::string why = files::saveProblem(outcome, "The registry mirror", state.path, error);
    // A mirror another program changed meanwhile is no longer what this copy
    // was read from: neither its values nor a later save may be trusted.
    if (outcome == files::SaveOutcome::ChangedMeanwhile) state.problem = why;
    return Outcome::failed(why);
}

bool claimRunFiles(const std::vector<std::string>& files, std::string& error, std::vector<std::string>& warnings)
{
    std::vector<std::string> all = files;
    all.push_back(mirrorPath());
    return files::claimForThisRun(all, error, warnings);
}

std::string registryWriteProblem()
{
    const Mirror& state = loadedMirror();
    if (!state.problem.empty() || state.path.empty() || !files::readOnly(state.path)) return {};
    return "The registry mirror '" + state.path + "' is read-only";
}

std::string registryProblem() { return loadedMirror().problem; }

void posix::resetRegistryForTesting()
{
    if (!mirror().path.empty()) files::releaseClaim(mirror().path);
    mirror() = Mirror{};
}

}  // namespace gembroke::platform
