// What Platform.h promises of the registry functions, on both back ends: the
// real registry on Windows (under Wine in our CI), the mirror file on POSIX.
// Every test works below a key of its own and removes it again. The mirror
// file itself (its forms, encodings and damage) is posix_registry_test.cpp's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

using platform::RegAccess;
using platform::RegResult;

class RegistryContract : public testing::Test {
protected:
    std::string key(const std::string& below) const { return registry_.key(below); }

    // The value's bytes as a generous buffer receives them; the size the
    // query reports must match them.
    std::string query(const std::string& subKey, const char* name) const
    {
        auto handle = platform::registryOpenKey(subKey.c_str(), RegAccess::Read);
        if (!handle) return "<no key>";
        std::array<char, 256> buffer{};
        std::uint32_t size = buffer.size();
        if (platform::registryQueryValue(*handle, name, buffer.data(), &size) != RegResult::Success) {
            return "<no value>";
        }
        return std::string(buffer.data(), size);
    }

    ScratchRegistry registry_;
};

TEST_F(RegistryContract, OpeningAMissingKeyGivesNoHandle)
{
    EXPECT_EQ(platform::registryOpenKey(key("absent").c_str(), RegAccess::Read), nullptr);
    EXPECT_EQ(platform::registryOpenKey(key("absent").c_str(), RegAccess::Write), nullptr);
}

TEST_F(RegistryContract, CreateMakesEveryMissingParent)
{
    ASSERT_NE(platform::registryCreateKey(key("a\\b\\c").c_str()), nullptr);
    EXPECT_NE(platform::registryOpenKey(key("a").c_str(), RegAccess::Read), nullptr);
    EXPECT_NE(platform::registryOpenKey(key("a\\b\\c").c_str(), RegAccess::Read), nullptr);
    EXPECT_EQ(platform::registryOpenKey(key("a\\other").c_str(), RegAccess::Read), nullptr);
    // Creating an existing key opens it.
    EXPECT_NE(platform::registryCreateKey(key("a\\b").c_str()), nullptr);
}

TEST_F(RegistryContract, KeyPathsAndValueNamesIgnoreCase)
{
    {
        auto handle = platform::registryCreateKey(key("Gembroke.ini\\setting").c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(platform::registrySetString(*handle, "nChannel", "16", 2), RegResult::Success);
    }
    auto handle = platform::registryOpenKey(key("GEMBROKE.INI\\Setting").c_str(), RegAccess::All);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(query(key("gembroke.ini\\SETTING"), "NCHANNEL"), std::string("16\0", 3));
    // Another spelling of the name is the same value.
    ASSERT_EQ(platform::registrySetString(*handle, "NCHANNEL", "8", 1), RegResult::Success);
    EXPECT_EQ(query(key("Gembroke.ini\\setting"), "nChannel"), std::string("8\0", 2));
}

// RegSetValueExA's count and the NUL it adds where the count leaves it out
// and a NUL follows; the query reports the stored size.
TEST_F(RegistryContract, StringsAreStoredAsRegSetValueExAStoresThem)
{
    auto handle = platform::registryCreateKey(key("values").c_str());
    ASSERT_NE(handle, nullptr);
    const char abcd[] = {'a', 'b', 'c', 'd', '\0'};
    struct Case {
        const char* name;
        const char* data;
        std::uint32_t count;
        std::string stored;
    };
    const std::string quoted = "say \"hi\" \\ C:\\path\\";
    const std::string lines = "one\r\ntwo\nthree\r";
    const std::string highBytes = "caf\xE9 \xFC\xA0\xFF";
    const std::string longText(200, 'x');
    const Case cases[] = {
        {"count leaves out the NUL", "abc", 3, std::string("abc\0", 4)},
        {"count includes the NUL", "abc", 4, std::string("abc\0", 4)},
        {"next byte is not a NUL", abcd, 3, "abc"},
        {"empty text", "", 0, ""},
        {"NUL inside", "a\0b", 3, std::string("a\0b\0", 4)},
        {"quotes and backslashes", quoted.c_str(), static_cast<std::uint32_t>(quoted.size()), quoted + '\0'},
        {"line breaks", lines.c_str(), static_cast<std::uint32_t>(lines.size()), lines + '\0'},
        {"high bytes", highBytes.c_str(), static_cast<std::uint32_t>(highBytes.size()), highBytes + '\0'},
        {"long", longText.c_str(), static_cast<std::uint32_t>(longText.size()), longText + '\0'},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(platform::registrySetString(*handle, test.name, test.data, test.count), RegResult::Success);
        EXPECT_EQ(query(key("values"), test.name), test.stored);
    }
}

TEST_F(RegistryContract, TooSmallABufferIsLeftAloneAndTheNeededSizeReported)
{
    auto handle = platform::registryCreateKey(key("values").c_str());
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(platform::registrySetString(*handle, "value", "0123456789", 10), RegResult::Success);

    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    std::uint32_t size = 4;
    ASSERT_EQ(platform::registryQueryValue(*handle, "value", buffer, &size), RegResult::MoreData);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "########");

    // What the store does next: ask again with the size it was told.
    std::string whole(size, '#');
    ASSERT_EQ(platform::registryQueryValue(*handle, "value", whole.data(), &size), RegResult::Success);
    EXPECT_EQ(whole, std::string("0123456789") + '\0');
}

TEST_F(RegistryContract, AMissingValueIsFileNotFound)
{
    auto handle = platform::registryCreateKey(key("values").c_str());
    ASSERT_NE(handle, nullptr);
    char buffer[8] = {'#'};
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(platform::registryQueryValue(*handle, "absent", buffer, &size), RegResult::FileNotFound);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(RegistryContract, AccessIsWhatWasAskedFor)
{
    ASSERT_NE(platform::registryCreateKey(key("values").c_str()), nullptr);

    auto reader = platform::registryOpenKey(key("values").c_str(), RegAccess::Read);
    auto writer = platform::registryOpenKey(key("values").c_str(), RegAccess::Write);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(platform::registrySetString(*reader, "value", "x", 1), RegResult::AccessDenied);
    ASSERT_EQ(platform::registrySetString(*writer, "value", "x", 1), RegResult::Success);

    char buffer[8] = {};
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(platform::registryQueryValue(*writer, "value", buffer, &size), RegResult::AccessDenied);
    size = sizeof buffer;
    EXPECT_EQ(platform::registryQueryValue(*reader, "value", buffer, &size), RegResult::Success);
    EXPECT_EQ(std::string(buffer, size), std::string("x\0", 2));
}

// Flushed values are there for the next process.
TEST_F(RegistryContract, FlushedValuesOutliveTheProcess)
{
    {
        auto handle = platform::registryCreateKey(key("values").c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(platform::registrySetString(*handle, "value", "x", 1), RegResult::Success);
    }
    EXPECT_TRUE(platform::registryFlush());
    EXPECT_EQ(platform::registryProblem(), "");
    ScratchRegistry::startNewProcess();
    EXPECT_EQ(query(key("values"), "value"), std::string("x\0", 2));
}

}  // namespace
}  // namespace gembroke::test
