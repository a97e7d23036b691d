// The private-profile functions of our POSIX back end where they go beyond
// what Windows promises: writes wait in memory for the flush, and the engine
// keeps up with a conversion's worth of edits to one large file (a run that
// takes minutes under Wine, whose own engine rewrites the file every time).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::profileFlush;
using platform::profileReadInt;
using platform::profileReadString;
using platform::profileWriteString;

TEST(ProfileWriting, ReadsSeeWritesBeforeTheFlush)
{
    TempDir dir;
    const fs::path file = dir / "pending.ini";
    const std::string before = "[a]\r\nx=old\r\n";
    writeFile(file, before);
    const std::string path = file.string();

    char buffer[32];
    ASSERT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, path.c_str()), 3u);
    ASSERT_TRUE(profileWriteString("a", "x", "new", path.c_str()));
    ASSERT_TRUE(profileWriteString("b", "n", " 0x20 ", path.c_str()));

    EXPECT_EQ(profileReadString("A", "X", "", buffer, sizeof buffer, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "new");
    EXPECT_EQ(profileReadInt("b", "n", 0, path.c_str()), 32u);
    EXPECT_EQ(readFile(file), before) << "the file changed before the flush";

    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file), "[a]\r\nx=new\r\n[b]\r\nn= 0x20 \r\n");
}

// A conversion-sized file: 64 sections of 100 keys with blank lines and
// comments between them; every key read, half of them rewritten, 50 keys
// added per section. Checks that the indexes stay right over thousands of
// edits, against a file built by hand.
TEST(ProfileWriting, ConversionSizedFile)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    auto section = [](int s) {
        char name[24];
        std::snprintf(name, sizeof name, "Channel%02d", s);
        return std::string(name);
    };
    std::string before = "; Gembroke\r\n";
    std::string after = before;
    for (int s = 1; s <= 64; ++s) {
        before += "[" + section(s) + "]\r\n";
        after += "[" + section(s) + "]\r\n";
        for (int k = 0; k < 100; ++k) {
            const std::string key = "key" + std::to_string(k);
            before += key + "=value " + std::to_string(s * 1000 + k) + "\r\n";
            after += key + "=" + (k % 2 == 0 ? "new " + std::to_string(k) : "value " + std::to_string(s * 1000 + k)) +
                     "\r\n";
        }
        for (int k = 0; k < 50; ++k) after += "added" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
        before += "\r\n; end of " + section(s) + "\r\n";
        after += "\r\n; end of " + section(s) + "\r\n";
    }
    writeFile(file, before);
    const std::string path = file.string();

    char buffer[64];
    for (int s = 1; s <= 64; ++s) {
        for (int k = 0; k < 100; ++k) {
            const std::string key = "KEY" + std::to_string(k);
            profileReadString(section(s).c_str(), key.c_str(), "", buffer, sizeof buffer, path.c_str());
            ASSERT_EQ(std::string(buffer), "value " + std::to_string(s * 1000 + k));
            if (k % 2 == 0) {
                ASSERT_TRUE(profileWriteString(section(s).c_str(), key.c_str(),
                                               ("new " + std::to_string(k)).c_str(), path.c_str()));
            }
        }
        for (int k = 0; k < 50; ++k) {
            ASSERT_TRUE(profileWriteString(section(s).c_str(), ("added" + std::to_string(k)).c_str(),
                                           std::to_string(k).c_str(), path.c_str()));
        }
    }
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file), after);
}

}  // namespace
}  // namespace gembroke::test
