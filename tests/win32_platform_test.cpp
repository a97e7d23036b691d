// The Win32 back end against the promises of Platform.h. These run the real
// file functions (under Wine in our CI), so they pin both our wrapping of
// them and the behaviour that the POSIX layer copies; and they hold the INI
// engine against the system's own profile functions. The registry functions'
// promises are checked on both back ends in platform_registry_test.cpp. Cases are
// limited to what Windows and Wine agree on, unless a comment names the
// difference.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/ini/ProfileCache.h"
#include "platform/win32/Win32Error.h"
#include "support/IniReadingRules.h"
#include "support/TestSupport.h"

namespace gembroke::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ---------------------------------------------------------------------------
// Profile files: the engine against the system's own functions

// Every reading rule, read once through our engine and once through the real
// GetPrivateProfileStringA/GetPrivateProfileIntA. They may differ only where
// a rule names the difference: under Wine, where Wine reads unlike Windows;
// on Windows itself, where we deliberately read unlike Windows.
TEST(ProfileEngine, ReadsLikeTheSystemFunctionsExceptWhereNamed)
{
    TempDir dir;
    const bool underWine = test::runningUnderWine();
    int index = 0;
    for (const test::ReadingRule& rule : test::ReadingRules) {
        SCOPED_TRACE(rule.rule);
        // One file for the engine and one for the system, so that neither
        // sees the other's cached copy.
        const std::string ours = (dir / ("ours" + std::to_string(index) + ".ini")).string();
        const std::string theirs = (dir / ("theirs" + std::to_string(index) + ".ini")).string();
        ++index;
        if (rule.file != nullptr) {
            test::writeFile(ours, rule.file);
            test::writeFile(theirs, rule.file);
        }
        std::string engine;
        std::string system;
        if (rule.read.integer) {
            engine = std::to_string(profileReadInt(rule.section, rule.key, rule.read.defaultInt, ours.c_str()));
            system =
                std::to_string(GetPrivateProfileIntA(rule.section, rule.key, rule.read.defaultInt, theirs.c_str()));
        } else {
            std::string buffer(rule.read.capacity + 1, '\0');
            buffer.resize(profileReadString(rule.section, rule.key, rule.read.defaultText, buffer.data(),
                                            rule.read.capacity, ours.c_str()));
            engine = buffer;
            buffer.assign(rule.read.capacity + 1, '\0');
            buffer.resize(GetPrivateProfileStringA(rule.section, rule.key, rule.read.defaultText, buffer.data(),
                                                   static_cast<DWORD>(rule.read.capacity), theirs.c_str()));
            system = buffer;
        }
        EXPECT_EQ(engine, rule.expected);
        const char* named = underWine ? rule.wineDiffers : rule.windowsDiffers;
        if (named != nullptr) {
            EXPECT_NE(system, engine) << "the system now reads like us; the note is stale: " << named;
        } else {
            EXPECT_EQ(system, engine);
        }
    }
}

// Windows' own functions look for a bare file name in the Windows folder;
// the engine takes it in the current folder, where the user pointed.
TEST(ProfileEngine, ABareFileNameMeansTheCurrentFolder)
{
    TempDir dir;
    char previous[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().string().c_str()));
    test::writeFile(dir / "bare-name-case.ini", "[s]\r\nk=here\r\n");

    char buffer[16] = {};
    profileReadString("s", "k", "default", buffer, sizeof buffer, "bare-name-case.ini");
    const bool written = profileWriteString("s", "added", "1", "bare-name-case.ini") && profileFlush().done;
    SetCurrentDirectoryA(previous);

    EXPECT_STREQ(buffer, "here");
    EXPECT_TRUE(written);
    EXPECT_EQ(test::readFile(dir / "bare-name-case.ini"), "[s]\r\nk=here\r\nadded=1\r\n");
}

// ReplaceFileA keeps what the replaced file carried: its attributes.
TEST(ProfileEngine, ASaveKeepsTheFilesAttributes)
{
    TempDir dir;
    const std::string file = (dir / "hidden.ini").string();
    test::writeFile(file, "[s]\r\nk=1\r\n");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(profileWriteString("s", "k", "2", file.c_str()));
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(test::readFile(file), "[s]\r\nk=2\r\n");
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A read-only file is refused, as Windows' own functions refuse it, and
// for that reason: Wine's ReplaceFileA would refuse it too, but only as
// "access denied", which sends the user looking in the wrong place.
TEST(ProfileEngine, AReadOnlyFileIsNotReplaced)
{
    TempDir dir;
    const std::string file = (dir / "locked.ini").string();
    test::writeFile(file, "[s]\r\nk=1\r\n");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(profileWriteString("s", "k", "2", file.c_str()));
    const platform::Outcome flushed = profileFlush();
    EXPECT_FALSE(flushed);
    EXPECT_EQ(flushed.why, "The configuration file '" + file + "' is read-only");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::readFile(file), "[s]\r\nk=1\r\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    // Nothing may go out later either, once the file is writable again: the
    // refused change stays pending, and it is this process's to drop.
    ini::resetProfileCacheForTesting();
}

// Another program may hold the file open, as the application itself or a
// virus scanner does. The file is replaced only where that program lets
// others delete it; otherwise the save is refused once the wait for it ends,
// and the file stays as it was, with nothing beside it: no temporary file of
// the save's, nor one of ReplaceFile's own (Wine's "rf*.tmp").
TEST(ProfileEngine, AFileHeldOpenIsReplacedOnlyWhereItsHolderAllowsIt)
{
    const test::ScopedVariable shortWait("GEMBROKE_IN_USE_WAIT_MS", "200");
    struct Holder {
        DWORD share;
        bool replaced;
    };
    for (const Holder holder : {Holder{FILE_SHARE_READ | FILE_SHARE_WRITE, false},
                                Holder{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true}}) {
        SCOPED_TRACE("shared as " + std::to_string(holder.share));
        TempDir dir;
        const std::string file = (dir / "held.ini").string();
        test::writeFile(file, "[s]\r\nk=1\r\n");
        {
            const win32::FileHandle held(win32::orNull(
                CreateFileA(file.c_str(), GENERIC_READ, holder.share, nullptr, OPEN_EXISTING, 0, nullptr)));
            ASSERT_NE(held, nullptr);
            ASSERT_TRUE(profileWriteString("s", "k", "2", file.c_str()));
            EXPECT_EQ(profileFlush().done, holder.replaced);
        }
        EXPECT_EQ(test::readFile(file), holder.replaced ? "[s]\r\nk=2\r\n" : "[s]\r\nk=1\r\n");
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string(), "held.ini") << "a temporary file was left behind";
        }
        ini::resetProfileCacheForTesting();
    }
}

// ---------------------------------------------------------------------------
// Files and folders

TEST(Win32Files, OnlyAnExistingFileOpensForReading)
{
    TempDir dir;
    test::writeFile(dir / "present.ini", "x");
    EXPECT_TRUE(fileOpensForReading((dir / "present.ini").string().c_str()));
    EXPECT_FALSE(fileOpensForReading((dir / "absent.ini").string().c_str()));
    EXPECT_FALSE(fileOpensForReading(dir.path().string().c_str()));
}

TEST(Win32Files, CopyNeverOverwrites)
{
    TempDir dir;
    const std::string source = (dir / "Gembroke.ini").string();
    const std::string target = (dir / "Gembroke_2_1.ini").string();
    test::writeFile(source, "[setting]\r\nnChannel=16\r\n");

    ASSERT_TRUE(copyFileNoOverwrite(source.c_str(), target.c_str()));
    EXPECT_EQ(test::readFile(target), "[setting]\r\nnChannel=16\r\n");

    test::writeFile(source, "changed");
    EXPECT_FALSE(copyFileNoOverwrite(source.c_str(), target.c_str()));
    EXPECT_EQ(test::readFile(target), "[setting]\r\nnChannel=16\r\n");

    const std::string other = (dir / "other.ini").string();
    EXPECT_FALSE(copyFileNoOverwrite((dir / "absent.ini").string().c_str(), other.c_str()));
    EXPECT_FALSE(fs::exists(other));
}

TEST(Win32Files, FindsAndCreatesFolders)
{
    TempDir dir;
    const std::string folder = (dir / "NORVAK_REC").string();
    EXPECT_FALSE(pathExists(folder.c_str()));
    ASSERT_TRUE(createFolder(folder.c_str()));
    EXPECT_TRUE(pathExists(folder.c_str()));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(createFolder(folder.c_str())) << "an existing folder is not created again";

    test::writeFile(dir / "file.txt", "");
    EXPECT_TRUE(pathExists((dir / "file.txt").string().c_str()));

    EXPECT_FALSE(createFolder((dir / "no" / "parent").string().c_str()));
}

TEST(Win32Files, DocumentsFolderExists)
{
    const std::string documents = documentsFolder();
    ASSERT_FALSE(documents.empty());
    EXPECT_TRUE(pathExists(documents.c_str())) << documents;
}

TEST(Win32Files, PathsUseBackslashes) { EXPECT_EQ(pathSeparator(), '\\'); }

}  // namespace
}  // namespace gembroke::platform
