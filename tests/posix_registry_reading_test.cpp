// How the POSIX registry mirror reads the lines of its file: a name given
// twice, and values handed out straight from the loaded text or decoded,
// whether or not their lines are already what a save writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/MirrorFileTest.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegResult;

// A name given twice is one value, read as the last line gives it and set in
// that line, under the first spelling; the first line stays as it was. The
// lines are what a save writes (CRLF, no blanks) or not, and the second one
// is in the same listing of the key or in a later one.
TEST_F(MirrorFileTest, NameGivenTwiceIsOneValueSetInItsLastLine)
{
    struct Case {
        const char* what;
        std::string keys;  // {set} marks the line that the set value replaces
    };
    const std::string key = "[HKEY_CURRENT_USER\\K]\r\n";
    const std::vector<Case> cases = {
        {"both as a save writes them", key + "\"dup\"=\"1\"\r\n\"x\"=dword:00000001\r\n{set}\r\n\"y\"=\"z\"\r\n"},
        {"the first not as a save writes it",
         key + "\"dup\" = \"1\"\r\n\"x\"=dword:00000001\r\n{set}\r\n\"y\"=\"z\"\r\n"},
        {"after a comment", key + "\"dup\"=\"1\"\r\n\"x\"=dword:00000001\r\n; note\r\n{set}\r\n"},
        {"in a later listing of the key",
         key + "\"dup\"=\"1\"\r\n\"x\"=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n\"o\"=\"p\"\r\n\r\n" + key +
             "{set}\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = [&c](const std::string& last) {
            return "REGEDIT4\r\n\r\n" + replaceAll(c.keys, "{set}", last) + "\r\n";
        };
        loadMirror(file("\"DUP\"=\"2\""));
        EXPECT_EQ(queryRegistryValue("K", "dup"), std::string("2\0", 2));
        EXPECT_EQ(queryRegistryValue("K", "x"), std::string("\1\0\0\0", 4));

        auto opened = platform::registryOpenKey("K", RegAccess::All);
        ASSERT_TRUE(opened);
        ASSERT_EQ(platform::registrySetString(*opened, "Dup", "3", 1), RegResult::Success);
        ASSERT_TRUE(platform::registryFlush());
        EXPECT_EQ(readFile(hivePath_), file("\"dup\"=\"3\""));
    }
}

// Values queried as the file holds them, most of them handed out straight
// from the loaded text: the size alone, a buffer one byte short (left as it
// was), and one that fits exactly.
TEST_F(MirrorFileTest, QueriedValuesOfTheFileGiveTheirSizeAndBytes)
{
    const std::string Hash(16, '#');
    struct Case {
        const char* name;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"plain", std::string("abc\0", 4)},      {"empty", std::string("\0", 1)},
        {"escaped", std::string("a\\\"b\0", 5)}, {"tab", std::string("a\tb\0", 4)},
        {"hexString", std::string("ab\0", 3)},   {"dword", std::string("\x2a\0\0\0", 4)},
    };
    fs::create_directories(hivePath_.parent_path());
    writeFile(hivePath_,
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"plain\"=\"abc\"\r\n\"empty\"=\"\"\r\n"
              "\"escaped\"=\"a\\\\\\\"b\"\r\n\"tab\"=\"a\tb\"\r\n\"hexString\"=hex(1):61,62,00\r\n"
              "\"dword\"=dword:0000002a\r\n\r\n");
    ScratchRegistry::startNewProcess();
    auto key = platform::registryOpenKey("K", RegAccess::Read);
    ASSERT_TRUE(key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<std::uint32_t>(c.data.size());
        std::uint32_t asked = 0;
        ASSERT_EQ(platform::registryQueryValue(*key, c.name, nullptr, &asked), RegResult::Success);
        EXPECT_EQ(asked, size);

        std::string buffer = Hash;
        asked = size - 1;
        ASSERT_EQ(platform::registryQueryValue(*key, c.name, buffer.data(), &asked), RegResult::MoreData);
        EXPECT_EQ(asked, size);
        EXPECT_EQ(buffer, Hash);

        asked = size;
        ASSERT_EQ(platform::registryQueryValue(*key, c.name, buffer.data(), &asked), RegResult::Success);
        EXPECT_EQ(asked, size);
        EXPECT_EQ(buffer, c.data + Hash.substr(size));
    }
}

// The lines of a key that are already what a save writes are read when the
// key is first used: names of every length, some given twice in another
// case, two long ones alike but for their middle, escapes in names and in
// data, data that is not text, and a short last line; alone, and after
// enough other values that the key's lines make a long stretch of text.
TEST_F(MirrorFileTest, ValuesOfALineBlockAreFoundByNameWithTheirLastData)
{
    const std::string Long = "0123456789abcdefghij";
    const std::string Middle = "_" + Long + "_";
    const std::vector<std::string> lines = {
        "\"a\"=\"1\"",
        "\"abcd\"=\"x\"",
        "\"A\"=\"2\"",
        "\"ABCDEFGH\"=\"v\"",
        "\"abcd\"=\"y\"",
        "\"abcdefgh\"=\"w\"",
        "\"Start" + Middle + "mid1" + Middle + "End\"=\"m1\"",
        "\"Start" + Middle + "mid2" + Middle + "End\"=\"m2\"",
        "\"start" + Middle + "MID1" + Middle + "end\"=\"m3\"",
        "\"quo\\\"ted\"=\"q\"",
        "\"back\\\\slash\"=\"a\\\\b with a text past sixteen bytes\"",
        "\"hex\"=hex:61,62,63,00",
        "\"plain long\"=\"" + Long + Long + "\"",
        "@=\"unnamed\"",
        "\"z\"=\"last\"",
    };
    struct Query {
        std::string name;
        std::string data;  // as queried; "<no value>" when there is none
    };
    const std::vector<Query> queries = {
        {"a", std::string("2\0", 2)},
        {"ABCD", std::string("y\0", 2)},
        {"abcdefgh", std::string("w\0", 2)},
        {"Start" + Middle + "mid1" + Middle + "End", std::string("m3\0", 3)},
        {"start" + Middle + "MID2" + Middle + "end", std::string("m2\0", 3)},
        {"Start" + Middle + "mid3" + Middle + "End", "<no value>"},
        {"quo\"ted", std::string("q\0", 2)},
        {"back\\slash", "a\\b with a text past sixteen bytes" + std::string(1, '\0')},
        {"hex", std::string("abc\0", 4)},
        {"plain long", Long + Long + std::string(1, '\0')},
        {"", std::string("unnamed\0", 8)},
        {"z", std::string("last\0", 5)},
        {"filler 1", "<no value>"},
    };
    for (const std::size_t fillers : {std::size_t{0}, std::size_t{300}}) {
        SCOPED_TRACE(fillers);
        std::string file = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n";
        for (std::size_t at = 0; at < fillers; ++at) file += "\"filler " + std::to_string(at + 2) + "\"=\"f\"\r\n";
        for (const std::string& line : lines) file += line + "\r\n";
        loadMirror(file);
        for (const Query& q : queries) {
            SCOPED_TRACE(q.name);
            EXPECT_EQ(queryRegistryValue("K", q.name.c_str()), q.data);
        }
        if (fillers != 0) {
            EXPECT_EQ(queryRegistryValue("K", "FILLER 301"), std::string("f\0", 2));
        }
    }
}

}  // namespace
}  // namespace gembroke::test
