// Bad inputs and faults, each run on the built program. For each case a
// table holds the exact console output, the result code and the files the run
// may write; every other file and folder in the work folder must be
// byte-identical afterwards, and nothing else may appear (no temporary file
// either). So a run that fails provably loses nothing: the input, an existing
// target and an existing backup stay as they were.
//
// The tables stand in robustness_*_test.cpp, one per theme; each instantiates
// the one parameterised test below with its own rows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gembroke::test {

extern const std::filesystem::path Fixtures;

// ---------------------------------------------------------------------------
// What a case needs of the machine.

enum class Runs {
    Everywhere,
    OnPosix,             // the registry mirror file, faults of the POSIX layer
    OnWindows,           // ReplaceFileA's ways of failing: Win32 layer only
    AsUnprivilegedUser,  // permissions that root would walk through
    OnTmpfs,             // a really full file system: mounts a small tmpfs
    UnderMemoryLimit,    // POSIX: ulimit -v; AddressSanitizer needs far more address space
    AsRoot,              // POSIX: files of another user, made by root
};

// ---------------------------------------------------------------------------
// Inputs and layouts.

// The folders of an earlier installation ("old") and of the current one
// ("new"), with a configuration each: the 2.1 input and the 2.2 target.
void earlierAndCurrent(const std::filesystem::path& dir, const std::string& input);
// The current installation with its configuration and a backup from an
// earlier run beside it; the earlier installation's folder is empty.
void currentAndBackup(const std::filesystem::path& dir);
// Both, with the 2.1 input.
void earlierCurrentAndBackup(const std::filesystem::path& dir, const std::string& input);
std::string earlierInput();
// The earlier installation's usual 2.1 input beside the current installation.
void readyToConvert(const std::filesystem::path& dir);
// The same, the current installation without its configuration yet.
void readyForANewTarget(const std::filesystem::path& dir);
// The same, the current installation's folder the user nobody's.
void aNewTargetInNobodysFolder(const std::filesystem::path& dir);

// The whole literal, NUL characters included.
template <std::size_t N>
std::string withNuls(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// Bytes of every value, from a fixed seed: the same garbage every run.
std::string binaryGarbage(std::size_t size);
// A configuration as Notepad saves "Unicode": UTF-16LE after a byte order
// mark.
extern const std::string Utf16Configuration;
// A 2.1 configuration of about 50 MB: a history section of 781,250 keys sits
// between the settings and the channel that must still be found after it.
std::string fiftyMegabytes();
// A folder below `dir` whose absolute path is 4,072 bytes long.
std::filesystem::path deepFolder(const std::filesystem::path& dir);

// A shared folder as /tmp is one: everyone may make files there, and only
// their owner may remove or rename them.
void shareLikeTmp(const std::filesystem::path& folder);
// `file` made mode 0600 as mkstemp makes a temporary file.
void writePrivate(const std::filesystem::path& file, const std::string& bytes);
// A file of root's that only root may read, holding `bytes`.
void rootOnlyFile(const std::filesystem::path& file, const std::string& bytes);
// `link` made the user nobody's symbolic link to `target`, in place of
// whatever was there.
void nobodysLink(const std::filesystem::path& target, const std::filesystem::path& link);

// Expects key=value pairs of one section of the file, as the program writes
// it: plain "[section]" and "key=value" lines.
void expectValues(const std::filesystem::path& file, const std::string& section,
                  const std::vector<std::pair<std::string, std::string>>& values);

// ---------------------------------------------------------------------------
// A row of a table.

struct Case {
    const char* name;
    Runs runs = Runs::Everywhere;
    std::function<void(const std::filesystem::path&)> prepare = nullptr;  // lays out the work folder
    std::vector<std::string> args = {};                                   // @DIR@ stands for the work folder
    std::string output = {};                                              // exact console output, @DIR@ as above
    int resultCode = 0;
    std::set<std::string> written = {};  // may change or appear; all else stays
    std::set<std::string> foreign = {};  // made during the run by someone else: no backups
    std::function<void(const std::filesystem::path&)> check = nullptr;  // what the written files hold
    std::vector<std::pair<const char*, std::string>> environment = {};  // @DIR@ as above
    const char* tmpfsSize = nullptr;                                    // mounted on new/; set by onTmpfsOf
    const char* memoryLimit = nullptr;                                  // KiB of address space; set by underMemoryLimit
    const char* lockedBy = nullptr;  // a file whose lock this test holds as another run would
    const char* flocked = nullptr;   // a file this test holds flock()ed during the run, as any program may
    std::pair<const char*, const char*> bind = {};  // a folder bind-mounted on another during the run (root)
};

extern const std::vector<std::string> From21;
extern const std::vector<std::string> From21IntoTheMirror;
extern const std::vector<std::string> From20;
extern const std::vector<std::string> DefaultPassInPlace;
extern const std::vector<std::string> DefaultPassOnTheMirror;

extern const std::string Versions21;
extern const std::string Versions20;
extern const std::string Versions22;
extern const std::string BackupMade;
extern const std::string NumberedBackupMade;
extern const std::string BackupRefused;
extern const std::string Wrote;
extern const std::string NotWritten;
extern const std::string MirrorWritten;
extern const std::string MirrorNotWritten;
std::string InputMissing(const std::string& reason);
extern const std::string MirrorDamaged;
// A mirror's first lines: a key the program does not use, with comments
// and a value commented out, in LF lines.
extern const std::string MirrorCommentedKey;
extern const std::string NoConfigurationInTheMirror;
std::string NoConfigurationIn(const std::string& file);
// The cause a failed save names before its general line.
std::string CouldNotWrite(const std::string& file, const std::string& reason);
std::string resultCode(int code);
extern const std::string LinkOfAnotherUser;

extern const std::set<std::string> TargetAndNewBackup;

using ExpectedSections = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
using Preparation = std::function<void(const std::filesystem::path&)>;

// A 2.1 input that converts without a word of complaint into the current
// installation, backed up first; the converted file holds `expected`. The
// input is made when its case runs, so that a large one costs only its case.
Case convertsCleanly(const char* name, std::function<std::string()> input, ExpectedSections expected);
// A 2.1 conversion that stops at `error` before it writes anything.
Case inputRefused(const char* name, Runs runs, Preparation prepare, const std::string& error);
// The same, where a wrapper (underMemoryLimit, onTmpfsOf) says where it runs.
Case inputRefused(const char* name, Preparation prepare, const std::string& error);
// A 2.1 conversion whose target is refused for `error`: nothing is written.
Case targetRefused(const char* name, Runs runs, Preparation prepare, const std::string& error);
// A 2.1 conversion whose backup cannot be made for `error`, so the target
// stays as it was.
Case backupRefused(const char* name, Runs runs, Preparation prepare, const std::string& error);
Case backupRefused(const char* name, Preparation prepare, const std::string& error);
// A 2.1 conversion whose save fails for `error` after the backup was made:
// the backup is all that is written.
Case saveFailsAfterBackup(const char* name, Runs runs, const std::string& error);
Case saveFailsAfterBackup(const char* name, const std::string& error);
// A 2.1 conversion into the registry mirror that is refused for `error`.
Case mirrorRefused(const char* name, Runs runs, Preparation prepare, const std::string& error);
// The case run under a limit of `kibibytes` of address space.
Case underMemoryLimit(const char* kibibytes, Case c);
// The case run with new/ on a tmpfs of `size`.
Case onTmpfsOf(const char* size, Case c);
// The case run while this test holds the lock of `file` as another run would.
Case lockedBy(const char* file, Case c);
// The case with the variables its run sees set.
Case withEnvironment(Case c, std::vector<std::pair<const char*, std::string>> environment);

// The cases of two groups, one after the other, for one instantiation.
std::vector<Case> joined(const std::vector<Case>& first, const std::vector<Case>& second);

// ---------------------------------------------------------------------------
// The one test every row runs.

void PrintTo(const Case& c, std::ostream* out);
std::string caseName(const testing::TestParamInfo<Case>& c);

class Robustness : public testing::TestWithParam<Case> {};

}  // namespace gembroke::test
