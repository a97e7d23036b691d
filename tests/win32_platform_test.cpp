// The Win32 back end against the promises of Platform.h. These run the real
// profile, registry and file functions (under Wine in our CI), so they pin
// both our wrapping of them and the behaviour that the POSIX layer copies.
// Cases are limited to what Windows and Wine agree on, unless a comment
// names the difference.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// ---------------------------------------------------------------------------
// Profile files

constexpr const char* ProfileText =
    "[Numbers]\r\n"
    "plain=42\r\n"
    "padded=   7\r\n"
    "negative=-17\r\n"
    "plus=+5\r\n"
    "wraps=4294967297\r\n"
    "minusOne=-1\r\n"
    "hex=0x10\r\n"
    "digitsThenText=42A9\r\n"
    "textFirst=B4\r\n"
    "empty=\r\n"
    "[Texts]\r\n"
    "  spaced  =  padded value \t\r\n"
    "doubleQuoted=\"  v  \"\r\n"
    "singleQuoted='x'\r\n"
    "mismatched=\"x'\r\n"
    "semicolon=a ;c\r\n"
    "hash=#not a comment\r\n"
    "twice=first\r\n"
    "twice=second\r\n"
    "empty=\r\n";

class ProfileTest : public testing::Test {
protected:
    void SetUp() override { test::writeFile(file_, ProfileText); }

    TempDir dir_;
    std::string file_ = (dir_ / "Gembroke.ini").string();
};

TEST_F(ProfileTest, ReadsIntegersLikeGetPrivateProfileInt)
{
    struct Case {
        const char* section;
        const char* key;
        int defaultValue;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"Numbers", "plain", 9, 42},
        {"NUMBERS", "PLAIN", 9, 42},
        {"  Numbers ", " plain  ", 9, 42},
        {"Numbers", "padded", 9, 7},
        {"Numbers", "negative", 9, static_cast<std::uint32_t>(-17)},
        {"Numbers", "plus", 9, 5},
        {"Numbers", "wraps", 9, 1},
        {"Numbers", "minusOne", 9, 0xFFFFFFFFu},
        {"Numbers", "hex", 9, 16},
        {"Numbers", "digitsThenText", 9, 42},
        {"Numbers", "textFirst", 9, 0},
        {"Numbers", "empty", 9, 9},
        {"Numbers", "missing", -3, static_cast<std::uint32_t>(-3)},
        {"Missing", "plain", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.section << "] " << c.key);
        EXPECT_EQ(profileReadInt(c.section, c.key, c.defaultValue, file_.c_str()), c.expected);
    }
    const std::string absent = (dir_ / "absent.ini").string();
    EXPECT_EQ(profileReadInt("Numbers", "plain", 9, absent.c_str()), 9u);
}

TEST_F(ProfileTest, ReadsStringsLikeGetPrivateProfileString)
{
    struct Case {
        const char* section;
        const char* key;
        const char* defaultValue;
        const char* expected;
    };
    const Case cases[] = {
        {"Texts", "spaced", "d", "padded value"},
        {"texts", "SPACED", "d", "padded value"},
        {"Texts", "doubleQuoted", "d", "  v  "},
        {"Texts", "singleQuoted", "d", "x"},
        {"Texts", "mismatched", "d", "\"x'"},
        {"Texts", "semicolon", "d", "a ;c"},
        {"Texts", "hash", "d", "#not a comment"},
        {"Texts", "twice", "d", "first"},
        {"Texts", "empty", "d", ""},
        // Only trailing spaces leave the default.
        {"Texts", "missing", " \tdef  ", " \tdef"},
        {"Missing", "spaced", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.section << "] " << c.key);
        std::array<char, 64> buffer;
        buffer.fill('#');
        const std::size_t count =
            profileReadString(c.section, c.key, c.defaultValue, buffer.data(), buffer.size(), file_.c_str());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(count, std::strlen(c.expected));
    }
}

TEST_F(ProfileTest, CutsStringsToTheCapacity)
{
    struct Case {
        std::size_t capacity;
        const char* expected;
    };
    const Case cases[] = {{5, "padd"}, {2, "p"}, {1, ""}, {13, "padded value"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::array<char, 32> buffer;
        buffer.fill('#');
        const std::size_t count =
            profileReadString("Texts", "spaced", "", buffer.data(), c.capacity, file_.c_str());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(count, std::strlen(c.expected));
        EXPECT_EQ(buffer[c.capacity], '#') << "wrote past the capacity";
    }
}

TEST_F(ProfileTest, CapacityZeroPlacesNothing)
{
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(profileReadString("Texts", "spaced", "d", buffer, 0, file_.c_str()), 0u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "####");
}

TEST_F(ProfileTest, WritesAreReadBackAndSurviveAFlush)
{
    // Wine rewrites the whole file and trims values on write, so what is
    // compared is what reads back, not the bytes of the file.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* readBack;
    };
    const Case cases[] = {
        {"Numbers", "plain", "43", "43"},          // existing key
        {"numbers", "PLAIN", "44", "44"},          // existing key, other spelling
        {"Texts", "added", "new value", "new value"},
        {"NewSection", "key", "v", "v"},
        {"Texts", "blanks", "  v  ", "v"},         // reading trims
        {"Texts", "quoted", "\"  q  \"", "  q  "},
        {"Texts", "empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.section << "] " << c.key);
        ASSERT_TRUE(profileWriteString(c.section, c.key, c.value, file_.c_str()));
        char buffer[64] = {};
        profileReadString(c.section, c.key, "default", buffer, sizeof buffer, file_.c_str());
        EXPECT_STREQ(buffer, c.readBack);
    }
    EXPECT_TRUE(profileFlush());

    char buffer[64] = {};
    profileReadString("Numbers", "plain", "", buffer, sizeof buffer, file_.c_str());
    EXPECT_STREQ(buffer, "44");
    EXPECT_EQ(profileReadInt("Numbers", "negative", 0, file_.c_str()), static_cast<std::uint32_t>(-17))
        << "an untouched key was lost";
    EXPECT_NE(test::readFile(file_).find("44"), std::string::npos) << "the write never reached the file";
}

TEST_F(ProfileTest, WriteCreatesAMissingFileButNotAMissingFolder)
{
    const std::string fresh = (dir_ / "fresh.ini").string();
    ASSERT_TRUE(profileWriteString("setting", "nChannel", "16", fresh.c_str()));
    EXPECT_TRUE(profileFlush());
    EXPECT_EQ(test::readFile(fresh), "[setting]\r\nnChannel=16\r\n");

    const std::string nowhere = (dir_ / "missing" / "Gembroke.ini").string();
    EXPECT_FALSE(profileWriteString("setting", "nChannel", "16", nowhere.c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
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
