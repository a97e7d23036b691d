// The Win32 back end against the promises of Platform.h. These run the real
// registry and file functions (under Wine in our CI), so they pin both our
// wrapping of them and the behaviour that the POSIX layer copies; and they
// hold the INI engine against the system's own profile functions. Cases are
// limited to what Windows and Wine agree on, unless a comment names the
// difference.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/ini/ProfileCache.h"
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
            system = std::to_string(GetPrivateProfileIntA(rule.section, rule.key, rule.read.defaultInt, theirs.c_str()));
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
    const bool written = profileWriteString("s", "added", "1", "bare-name-case.ini") && profileFlush();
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

// A read-only file is refused, as Windows' own functions refuse it.
TEST(ProfileEngine, AReadOnlyFileIsNotReplaced)
{
    TempDir dir;
    const std::string file = (dir / "locked.ini").string();
    test::writeFile(file, "[s]\r\nk=1\r\n");
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(profileWriteString("s", "k", "2", file.c_str()));
    EXPECT_FALSE(profileFlush());
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::readFile(file), "[s]\r\nk=1\r\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
    // Nothing may go out later either, once the file is writable again: the
    // refused change stays pending, and it is this process's to drop.
    ini::resetProfileCacheForTesting();
}

// ---------------------------------------------------------------------------
// Registry: every test works below a key of its own and removes it again.

class RegistryTest : public testing::Test {
protected:
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str()); }

    std::string key(const std::string& below) const { return root_ + "\\" + below; }

    // Sets a value through the back end and reads it back with a generous buffer.
    std::string roundTrip(const char* data, std::uint32_t size, std::uint32_t* reportedSize)
    {
        auto handle = registryCreateKey(key("values").c_str());
        EXPECT_NE(handle, nullptr);
        if (!handle) return {};
        EXPECT_EQ(registrySetString(*handle, "value", data, size), RegResult::Success);
        std::array<char, 256> buffer{};
        *reportedSize = buffer.size();
        EXPECT_EQ(registryQueryValue(*handle, "value", buffer.data(), reportedSize), RegResult::Success);
        return std::string(buffer.data(), *reportedSize);
    }

    std::string root_ = "SOFTWARE\\GembrokeTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                        testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(RegistryTest, OpeningAMissingKeyGivesNoHandle)
{
    EXPECT_EQ(registryOpenKey(key("absent").c_str(), RegAccess::Read), nullptr);
    EXPECT_EQ(registryOpenKey(key("absent").c_str(), RegAccess::Write), nullptr);
}

TEST_F(RegistryTest, CreateMakesEveryMissingParent)
{
    ASSERT_NE(registryCreateKey(key("a\\b\\c").c_str()), nullptr);
    EXPECT_NE(registryOpenKey(key("a").c_str(), RegAccess::Read), nullptr);
    EXPECT_NE(registryOpenKey(key("a\\b\\c").c_str(), RegAccess::Read), nullptr);
    // Creating an existing key opens it.
    EXPECT_NE(registryCreateKey(key("a\\b").c_str()), nullptr);
}

TEST_F(RegistryTest, KeyPathsAndValueNamesIgnoreCase)
{
    {
        auto handle = registryCreateKey(key("Gembroke.ini\\setting").c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(registrySetString(*handle, "nChannel", "16", 2), RegResult::Success);
    }
    auto handle = registryOpenKey(key("GEMBROKE.INI\\Setting").c_str(), RegAccess::Read);
    ASSERT_NE(handle, nullptr);
    char buffer[8] = {};
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(registryQueryValue(*handle, "NCHANNEL", buffer, &size), RegResult::Success);
    EXPECT_STREQ(buffer, "16");
}

TEST_F(RegistryTest, StringsRoundTripWithTheTerminatorWindowsAdds)
{
    // RegSetValueExA stores the NUL that follows a count which leaves it out,
    // and the query reports it: "abc" with a count of 3 comes back as 4 bytes.
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "abc"},
        {"quotes and backslashes", "say \"hi\" \\ C:\\path\\"},
        {"line breaks", "one\r\ntwo\nthree\r"},
        {"high bytes", "caf\xE9 \xFC\xA0\xFF"},
        {"long", std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t size = 0;
        const std::string stored =
            roundTrip(c.text.c_str(), static_cast<std::uint32_t>(c.text.size()), &size);
        EXPECT_EQ(size, c.text.size() + 1);
        EXPECT_EQ(stored, c.text + '\0');
    }
}

TEST_F(RegistryTest, AnEmptyStringHasNoDataBytes)
{
    std::uint32_t size = 99;
    EXPECT_EQ(roundTrip("", 0, &size), "");
    EXPECT_EQ(size, 0u);
}

TEST_F(RegistryTest, TooSmallABufferIsLeftAloneAndTheNeededSizeReported)
{
    auto handle = registryCreateKey(key("values").c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(registrySetString(*handle, "value", "0123456789", 10), RegResult::Success);

    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    std::uint32_t size = 4;
    ASSERT_EQ(registryQueryValue(*handle, "value", buffer, &size), RegResult::MoreData);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "########");

    // What the store does next: ask again with the size it was told.
    std::string whole(size, '#');
    ASSERT_EQ(registryQueryValue(*handle, "value", whole.data(), &size), RegResult::Success);
    EXPECT_EQ(whole, std::string("0123456789") + '\0');
}

TEST_F(RegistryTest, AMissingValueIsFileNotFound)
{
    auto handle = registryCreateKey(key("values").c_str());
    ASSERT_NE(handle, nullptr);
    char buffer[8] = {'#'};
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(registryQueryValue(*handle, "absent", buffer, &size), RegResult::FileNotFound);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(RegistryTest, AccessIsWhatWasAskedFor)
{
    ASSERT_NE(registryCreateKey(key("values").c_str()), nullptr);

    auto reader = registryOpenKey(key("values").c_str(), RegAccess::Read);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(registrySetString(*reader, "value", "x", 1), RegResult::AccessDenied);

    auto writer = registryOpenKey(key("values").c_str(), RegAccess::Write);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(registrySetString(*writer, "value", "x", 1), RegResult::Success);
}

TEST_F(RegistryTest, FlushSucceedsAndTheRegistryHasNoProblem)
{
    auto handle = registryCreateKey(key("values").c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(registrySetString(*handle, "value", "x", 1), RegResult::Success);
    EXPECT_TRUE(registryFlush());
    EXPECT_EQ(registryProblem(), "");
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

TEST(Win32Files, PathsUseBackslashes)
{
    EXPECT_EQ(pathSeparator(), '\\');
}

}  // namespace
}  // namespace gembroke::platform
