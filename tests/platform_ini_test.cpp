// The INI engine through the private-profile functions, on real files, the
// same on both builds: how a file is read (one table), what a write leaves in
// the file, and how the changes reach the disk. What only the POSIX file
// access does (permissions, links) is in posix_ini_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "support/IniReadingRules.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::profileFlush;
using platform::profileReadInt;
using platform::profileReadString;
using platform::profileWriteString;

// ---------------------------------------------------------------------------
// Reading rules

TEST(ProfileReading, FollowsWindowsRules)
{
    TempDir dir;
    int index = 0;
    for (const ReadingRule& rule : ReadingRules) {
        SCOPED_TRACE(rule.rule);
        // A fresh file per case: the layer reads each file once per process.
        const fs::path file = dir / ("case" + std::to_string(index++) + ".ini");
        if (rule.file != nullptr) writeFile(file, rule.file);
        const std::string path = file.string();

        if (rule.read.integer) {
            const std::uint32_t value = profileReadInt(rule.section, rule.key, rule.read.defaultInt, path.c_str());
            EXPECT_EQ(std::to_string(value), rule.expected);
        } else {
            std::vector<char> buffer(rule.read.capacity + 8, '#');
            const std::size_t placed = profileReadString(rule.section, rule.key, rule.read.defaultText, buffer.data(),
                                                         rule.read.capacity, path.c_str());
            EXPECT_EQ(std::string(buffer.data()), rule.expected);
            EXPECT_EQ(placed, rule.expected.size());
            EXPECT_EQ(buffer[rule.read.capacity], '#') << "wrote past the capacity";
        }
    }
}

TEST(ProfileReading, CapacityZeroPlacesNothing)
{
    TempDir dir;
    const std::string path = (dir / "zero.ini").string();
    writeFile(path, "[s]\r\nk=v\r\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(profileReadString("s", "k", "d", buffer, 0, path.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
}

TEST(ProfileReading, FolderInPlaceOfTheFileGivesDefaultsAndRefusesWrites)
{
    TempDir dir;
    const fs::path folder = dir / "folder.ini";
    fs::create_directory(folder);
    char buffer[16];
    EXPECT_EQ(profileReadString("s", "k", "d", buffer, sizeof buffer, folder.string().c_str()), 1u);
    EXPECT_STREQ(buffer, "d");
    EXPECT_FALSE(profileWriteString("s", "k", "v", folder.string().c_str()));
    EXPECT_TRUE(fs::is_directory(folder));
}

// Reads and writes in one section, in turn: whatever the order of the calls,
// a name finds the first key line of that name, also where the key after the
// one found last is a later key of the same name or was moved by an insert.
TEST(ProfileReading, EveryOrderOfCallsFindsTheFirstKeyOfAName)
{
    struct Step {
        const char* key;
        const char* written;   // nullptr: the step reads
        const char* expected;  // what a read gives; "-" when the key is missing
    };
    struct Sequence {
        const char* what;
        const char* file;
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"a name asked for again where its later duplicate comes next",
         "[s]\na=1\nb=2\nB=3\nc=4\n",
         {{"a", nullptr, "1"}, {"b", nullptr, "2"}, {"b", nullptr, "2"}, {"B", nullptr, "2"}, {"c", nullptr, "4"}}},
        {"keys out of the file's order",
         "[s]\na=1\nb=2\nc=3\nA=9\n",
         {{"c", nullptr, "3"}, {"A", nullptr, "1"}, {"b", nullptr, "2"}, {"a", nullptr, "1"}}},
        {"comments and lines without = between keys",
         "[s]\na=1\n;b=5\nb=2\njunk\nc=3\n",
         {{"a", nullptr, "1"}, {"b", nullptr, "2"}, {"c", nullptr, "3"}, {"junk", nullptr, "-"}}},
        {"keys added and rewritten between reads",
         "[s]\na=1\nb=2\n\n;end\n",
         {{"a", nullptr, "1"},
          {"z", "9", nullptr},
          {"b", nullptr, "2"},
          {"Z", nullptr, "9"},
          {"a", "0", nullptr},
          {"A", nullptr, "0"},
          {"b", nullptr, "2"},
          {"y", "8", nullptr},
          {"z", nullptr, "9"},
          {"y", nullptr, "8"}}},
        {"an added line that reads back under a name already there stays hidden",
         "[s]\nk=1\n",
         {{"k=x", "2", nullptr}, {"k", nullptr, "1"}, {"k", nullptr, "1"}, {"k=x", nullptr, "-"}}},
        {"added lines read back under the name the file gives them, or as no key",
         "[s]\n",
         {{"\tk", "1", nullptr},
          {"k", nullptr, "1"},
          {"\tk", nullptr, "-"},
          {"k\t", "2", nullptr},
          {"K", nullptr, "1"},
          {";c", "3", nullptr},
          {";c", nullptr, "-"},
          {"c", nullptr, "-"}}},
    };
    TempDir dir;
    int index = 0;
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        const fs::path file = dir / ("order" + std::to_string(index++) + ".ini");
        writeFile(file, sequence.file);
        const std::string path = file.string();
        int step = 0;
        for (const Step& call : sequence.steps) {
            SCOPED_TRACE("step " + std::to_string(step++) + ", key " + call.key);
            if (call.written != nullptr) {
                EXPECT_TRUE(profileWriteString("s", call.key, call.written, path.c_str()));
                continue;
            }
            char buffer[16];
            profileReadString("S", call.key, "-", buffer, sizeof buffer, path.c_str());
            EXPECT_STREQ(buffer, call.expected);
        }
    }
    ASSERT_TRUE(profileFlush());
}

// Sections asked for in any order, in a file with a later section of a name
// already seen, a '[' inside a value and a header behind blanks: each name
// finds its first section, and what was not edited comes back byte for byte.
TEST(ProfileReading, SectionsAskedForInAnyOrderFindTheFirstOfEachName)
{
    TempDir dir;
    const fs::path file = dir / "sections.ini";
    const std::string before =
        "top=0\r\n[b]\r\nk=b1\r\n[a]\r\nk=a1\r\nlist=[x] [y]\r\n \t[c] ; note\r\nk=c1\r\n[B]\r\nk=B1\r\nq=2\r\n"
        "[d]\r\nk=d1\r\n";
    writeFile(file, before);
    const std::string path = file.string();
    struct Read {
        const char* section;
        const char* key;
        const char* expected;  // "-" when missing
    };
    const Read reads[] = {
        {"a", "k", "a1"}, {"a", "list", "[x] [y]"}, {"c", "k", "c1"}, {"B", "k", "b1"}, {"b", "q", "-"},
        {"d", "k", "d1"}, {"", "top", "-"},         {"e", "k", "-"},  {"a", "k", "a1"},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(std::string(read.section) + " " + read.key);
        char buffer[16];
        profileReadString(read.section, read.key, "-", buffer, sizeof buffer, path.c_str());
        EXPECT_STREQ(buffer, read.expected);
    }
    ASSERT_TRUE(profileWriteString("a", "n", "1", path.c_str()));
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file),
              "top=0\r\n[b]\r\nk=b1\r\n[a]\r\nk=a1\r\nlist=[x] [y]\r\nn=1\r\n \t[c] ; note\r\nk=c1\r\n[B]\r\nk=B1\r\n"
              "q=2\r\n[d]\r\nk=d1\r\n");
}

// ---------------------------------------------------------------------------
// Writing

struct Write {
    const char* section;
    const char* key;
    const char* value;
};

struct WriteCase {
    const char* what;
    std::optional<std::string> before;  // none: there is no file yet
    std::vector<Write> writes;
    std::string after;
};

const std::vector<WriteCase> WriteCases = {
    {"a new file", std::nullopt, {{"App", "key", "string"}}, "[App]\r\nkey=string\r\n"},
    {"names trimmed of spaces, the value written as given",
     std::nullopt,
     {{" App ", " key ", " v  \"x\" "}},
     "[App]\r\nkey= v  \"x\" \r\n"},
    {"an empty file", "", {{"a", "k", "v"}}, "[a]\r\nk=v\r\n"},
    {"an empty value", std::nullopt, {{"a", "k", ""}}, "[a]\r\nk=\r\n"},
    {"an update keeps the key's spelling and everything around it",
     "; head\r\n[Sec]  ; note\r\n  TestKey = old value \r\n\r\nother=1\r\n",
     {{"SEC", "TESTKEY", "new"}},
     "; head\r\n[Sec]  ; note\r\n  TestKey =new\r\n\r\nother=1\r\n"},
    {"a new key goes after the section's last key, before blank lines and comments",
     "[a]\r\nx=1\r\n\r\n; about b\r\n[b]\r\ny=2\r\n",
     {{"a", "z", "3"}},
     "[a]\r\nx=1\r\nz=3\r\n\r\n; about b\r\n[b]\r\ny=2\r\n"},
    {"a new key in a section without keys goes after the header",
     "[a]\n; c\n\n[b]\n",
     {{"a", "k", "v"}},
     "[a]\nk=v\n; c\n\n[b]\n"},
    {"lines that are not keys do not count as the last key",
     "[a]\nx=1\njunk\n",
     {{"a", "y", "2"}},
     "[a]\nx=1\ny=2\njunk\n"},
    {"a new section goes at the end with no blank line",
     "[a]\r\nx=1\r\n\r\n",
     {{"b", "k", "v"}},
     "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
    {"a line break is added to a file that does not end with one",
     "[a]\nx=1",
     {{"b", "k", "v"}},
     "[a]\nx=1\n[b]\nk=v\n"},
    {"a new key after a last line without a line break", "[a]\nx=1", {{"a", "y", "2"}}, "[a]\nx=1\ny=2\n"},
    {"a new key after a header at the very end", "[a]", {{"a", "k", "v"}}, "[a]\r\nk=v\r\n"},
    {"a CR-only file stays CR-only", "[a]\rx=1\r", {{"a", "y", "2"}, {"b", "k", "v"}}, "[a]\rx=1\ry=2\r[b]\rk=v\r"},
    {"the first line end decides for new lines", "[a]\nx=1\r\n", {{"a", "y", "2"}}, "[a]\nx=1\r\ny=2\n"},
    {"the BOM is kept", "\xEF\xBB\xBF[a]\r\nx=1\r\n", {{"a", "x", "2"}}, "\xEF\xBB\xBF[a]\r\nx=2\r\n"},
    {"writes go to the first section of a name",
     "[a]\r\nx=1\r\n[A]\r\ny=1\r\n",
     {{"a", "y", "2"}},
     "[a]\r\nx=1\r\ny=2\r\n[A]\r\ny=1\r\n"},
    {"writes go to the first key of a name", "[a]\r\nx=1\r\nX=2\r\n", {{"a", "x", "3"}}, "[a]\r\nx=3\r\nX=2\r\n"},
    {"a commented key is not updated", "[a]\r\n;x=1\r\n", {{"a", "x", "2"}}, "[a]\r\nx=2\r\n;x=1\r\n"},
    {"lines before the first section and unknown lines stay",
     "top=1\n[a]\njunk line\nk=1\n[zz]\nq=9\n",
     {{"a", "k", "2"}},
     "top=1\n[a]\njunk line\nk=2\n[zz]\nq=9\n"},
    // Windows ends a rewritten last line (however the names are spelled).
    {"a rewritten last line without a line end gets one", "[S]\r\nK=V", {{"S", "K", "V2"}}, "[S]\r\nK=V2\r\n"},
    {"likewise with the names in another case", "[S]\r\nK=V", {{"s", "k", "V2"}}, "[S]\r\nK=V2\r\n"},
    {"likewise with the same value", "[S]\nK=V", {{"S", "K", "V"}}, "[S]\nK=V\n"},
    {"a key behind vertical tabs is updated in place", "[S]\r\n\vK\v=V\r\n", {{"S", "K", "2"}}, "[S]\r\n\vK\v=2\r\n"},
    {"a header behind a vertical tab takes the new key",
     "\v[S]\r\nA=1\r\n",
     {{"S", "K", "2"}},
     "\v[S]\r\nA=1\r\nK=2\r\n"},
    {"NUL bytes before the first section stay",
     std::string("Data \0 before \0 first \0 section", 31),
     {{"section1", "key1", "string1"}},
     std::string("Data \0 before \0 first \0 section\r\n[section1]\r\nkey1=string1\r\n", 59)},
    {"a file built up key by key",
     std::nullopt,
     {{"App1", "key1", "string1"},
      {"App1", "key2", "string2"},
      {"App1", "key3", "string3"},
      {"App2", "key4", "string4"},
      {"App3", "key5", "string5"}},
     "[App1]\r\nkey1=string1\r\nkey2=string2\r\nkey3=string3\r\n[App2]\r\nkey4=string4\r\n[App3]\r\nkey5=string5\r\n"},
    // Windows reads the file again for every call, so what a write added is
    // found by the name it reads back as, not by the name it was given.
    {"an added section is found by the name its header reads back as",
     std::nullopt,
     {{"a]b", "k", "1"}, {"A", "k", "2"}},
     "[a]b]\r\nk=2\r\n"},
    {"an added key is found by the name its line reads back as",
     "[s]\r\n",
     {{"s", "k=x", "1"}, {"s", "K", "2"}},
     "[s]\r\nk=2\r\n"},
    {"keys keep their order; a key written twice keeps its place",
     "[a]\r\n",
     {{"b", "k1", "1"}, {"b", "k2", "2"}, {"a", "k", "0"}, {"b", "k1", "9"}, {"B", "K3", "3"}},
     "[a]\r\nk=0\r\n[b]\r\nk1=9\r\nk2=2\r\nK3=3\r\n"},
};

TEST(ProfileWriting, KeepsUntouchedBytesAndPlacesNewLines)
{
    TempDir dir;
    int index = 0;
    for (const WriteCase& test : WriteCases) {
        SCOPED_TRACE(test.what);
        const fs::path file = dir / ("case" + std::to_string(index++) + ".ini");
        if (test.before) writeFile(file, *test.before);
        const std::string path = file.string();
        for (const Write& write : test.writes) {
            EXPECT_TRUE(profileWriteString(write.section, write.key, write.value, path.c_str()));
        }
        ASSERT_TRUE(profileFlush());
        EXPECT_EQ(readFile(file), test.after);
    }
}

// Reads see every write at once, while the file itself changes only with
// the flush.
TEST(ProfileWriting, ReadsSeeWritesBeforeTheFlush)
{
    TempDir dir;
    const fs::path file = dir / "pending.ini";
    const std::string before = "[a]\r\nx=old\r\n";
    writeFile(file, before);
    const std::string path = file.string();

    char buffer[32];
    ASSERT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, path.c_str()), 3u);
    ASSERT_STREQ(buffer, "old");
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
                ASSERT_TRUE(profileWriteString(section(s).c_str(), key.c_str(), ("new " + std::to_string(k)).c_str(),
                                               path.c_str()));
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

// Sections nobody asks for are written back as they were read, also when one
// of them is longer than the pieces a save is written in, and edits on both
// sides of it land where they belong.
TEST(ProfileWriting, LongUntouchedSectionBetweenEditsComesBackByteForByte)
{
    TempDir dir;
    const fs::path file = dir / "long.ini";
    std::string untouched = "[other]\n";
    for (int k = 0; untouched.size() < 700 * 1024; ++k) {
        untouched += "key" + std::to_string(k) + " = value " + std::to_string(k) + (k % 3 == 0 ? "\r" : "\r\n");
    }
    writeFile(file, "[a]\r\nx=old\r\n" + untouched + "[b]\r\ny=old");
    const std::string path = file.string();

    ASSERT_TRUE(profileWriteString("a", "x", "new", path.c_str()));
    ASSERT_TRUE(profileWriteString("b", "y", "new", path.c_str()));
    ASSERT_TRUE(profileWriteString("c", "z", "added", path.c_str()));
    ASSERT_TRUE(profileFlush());
    EXPECT_TRUE(readFile(file) == "[a]\r\nx=new\r\n" + untouched + "[b]\r\ny=new\r\n[c]\r\nz=added\r\n")
        << "the saved file differs";
}

// Thousands of small sections nobody asks for, with '[' inside values and
// headers behind blanks, come back byte for byte around an edit in their
// middle; so does a last header without a line end that gets a key.
TEST(ProfileWriting, ManySmallUntouchedSectionsComeBackByteForByte)
{
    TempDir dir;
    const fs::path file = dir / "many.ini";
    const auto stretch = [](int from, int to) {
        std::string text;
        for (int s = from; s < to; ++s) {
            const std::string n = std::to_string(s);
            text += (s % 7 == 0 ? " \t[u" : "[u") + n + "] ; note\r\n";
            text += "list=[" + n + "] [x]\r\n" + (s % 5 == 0 ? "k=" + n + "\n" : "k=" + n + "\r\n");
        }
        return text;
    };
    const std::string head = "\xEF\xBB\xBFtop=[1]\r\n";
    writeFile(file, head + stretch(0, 1500) + "[edited]\r\nk=old\r\n" + stretch(1500, 3000) + "[last]");
    const std::string path = file.string();

    char value[32];
    profileReadString("u2999", "list", "", value, sizeof value, path.c_str());
    EXPECT_EQ(std::string(value), "[2999] [x]");
    ASSERT_TRUE(profileWriteString("edited", "k", "new", path.c_str()));
    ASSERT_TRUE(profileWriteString("last", "k", "v", path.c_str()));
    ASSERT_TRUE(profileWriteString("added", "k", "v", path.c_str()));
    ASSERT_TRUE(profileFlush());
    EXPECT_TRUE(readFile(file) == head + stretch(0, 1500) + "[edited]\r\nk=new\r\n" + stretch(1500, 3000) +
                                      "[last]\r\nk=v\r\n[added]\r\nk=v\r\n")
        << "the saved file differs";
}

// Forgetting drops only a copy that holds nothing unsaved: a file that was
// only read is read again (as it is now), pending writes stay.
TEST(ProfileWriting, ForgetDropsOnlyACopyWithoutPendingWrites)
{
    TempDir dir;
    const fs::path inputFile = dir / "input.ini";
    const fs::path outputFile = dir / "output.ini";
    writeFile(inputFile, "[a]\r\nx=first\r\n");
    writeFile(outputFile, "[a]\r\nx=old\r\n");
    const std::string input = inputFile.string();
    const std::string output = outputFile.string();

    char buffer[32];
    ASSERT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, input.c_str()), 5u);
    ASSERT_TRUE(profileWriteString("a", "x", "new", output.c_str()));
    writeFile(inputFile, "[a]\r\nx=second\r\n");
    platform::profileForget(input.c_str());
    platform::profileForget(output.c_str());

    EXPECT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, input.c_str()), 6u);
    EXPECT_STREQ(buffer, "second");
    EXPECT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, output.c_str()), 3u);
    EXPECT_STREQ(buffer, "new");
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(outputFile), "[a]\r\nx=new\r\n");
}

// A file named once finds its current copy (after the copy was dropped, the
// file read again), and takes names and values with their lengths only.
TEST(ProfileWriting, AFileNamedOnceFollowsItsCopyAndTakesOnlyTheGivenLengths)
{
    TempDir dir;
    const fs::path inputFile = dir / "input.ini";
    writeFile(inputFile, "[a]\r\nx=first\r\nn=12\r\n");
    const platform::ProfileFile named(inputFile.string());

    char buffer[32];
    ASSERT_EQ(profileReadString(named, "a", "x", "", buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "first");
    writeFile(inputFile, "[a]\r\nx=second\r\nn=34\r\n");
    platform::profileForget(named.path.c_str());
    EXPECT_EQ(profileReadString(named, "a", "x", "", buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "second");

    const std::string_view section("ab", 1);
    EXPECT_EQ(profileReadInt(named, section, std::string_view("nx", 1), 7), 34u);
    EXPECT_TRUE(platform::profileHasSection(named, section));
    EXPECT_FALSE(platform::profileHasSection(named, std::string_view("ab", 2)));
    EXPECT_EQ(profileReadString(named, section, "missing", std::string_view("dflt  tail", 6), buffer, sizeof buffer),
              4u);
    EXPECT_STREQ(buffer, "dflt");

    ASSERT_TRUE(profileWriteString(named, section, std::string_view("xy", 1), std::string_view("new!", 3)));
    ASSERT_TRUE(profileWriteString(named, std::string_view("b]", 1), std::string_view("k=", 1), "v"));
    EXPECT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, named.path.c_str()), 3u);
    EXPECT_STREQ(buffer, "new");
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(inputFile), "[a]\r\nx=new\r\nn=34\r\n[b]\r\nk=v\r\n");
}

TEST(ProfileWriting, OneFileUnderTwoSpellingsIsOneDocument)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    const std::string plain = (dir / "sub" / "x.ini").string();
    const std::string roundabout = (dir / "sub" / ".." / "sub" / "." / "x.ini").string();
    ASSERT_TRUE(profileWriteString("a", "k", "1", plain.c_str()));
    ASSERT_TRUE(profileWriteString("a", "j", "2", roundabout.c_str()));
    char buffer[8];
    EXPECT_EQ(profileReadString("a", "k", "", buffer, sizeof buffer, roundabout.c_str()), 1u);
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(plain), "[a]\r\nk=1\r\nj=2\r\n");
}

TEST(ProfileWriting, MissingFolderFailsTheWrite)
{
    TempDir dir;
    const std::string path = (dir / "missing" / "x.ini").string();
    EXPECT_FALSE(profileWriteString("a", "k", "v", path.c_str()));
    EXPECT_TRUE(profileFlush());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// ---------------------------------------------------------------------------
// Saving

// Another program's change between our read and our save must survive: the
// save is refused, says why, and leaves the file as the other program left
// it, with no temporary file beside it.
TEST(ProfileSaving, AFileChangedSinceItWasReadIsNotReplaced)
{
    struct Change {
        const char* what;
        bool existedBefore;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> after;  // the file then; none: absent
    };
    const std::string theirs = "[a]\r\nk=theirs\r\n";
    const Change changes[] = {
        {"edited in place, growing", true, [&](const fs::path& file) { writeFile(file, theirs); }, theirs},
        {"edited in place, same size", true,
         [](const fs::path& file) {
             writeFile(file, "[a]\r\nk=2\r\n");
             // Time stamps are coarser than a fast test: make the edit
             // visibly later, as any edit after a conversion's start is.
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
         },
         "[a]\r\nk=2\r\n"},
        {"edited in place, same size, within the same second", true,
         [](const fs::path& file) {
             // A stamp of whole seconds would take this for the file it read.
             const auto before = fs::last_write_time(file);
             writeFile(file, "[a]\r\nk=2\r\n");
             fs::last_write_time(file, before + std::chrono::nanoseconds(1));
         },
         "[a]\r\nk=2\r\n"},
        {"replaced by another file", true,
         [&](const fs::path& file) {
             writeFile(file.string() + ".new", theirs);
             fs::rename(file.string() + ".new", file);
         },
         theirs},
        {"replaced by a file of the same size and time", true,
         [](const fs::path& file) {
             // Only the file's identity tells this one apart, as a copy
             // that keeps its time stamp would leave it: the time to the
             // file system's finest unit.
             const fs::path other = file.string() + ".new";
             writeFile(other, "[a]\r\nk=2\r\n");
             copyLastWriteTime(file, other);
             fs::rename(other, file);
         },
         "[a]\r\nk=2\r\n"},
        {"deleted", true, [](const fs::path& file) { fs::remove(file); }, std::nullopt},
        {"created meanwhile", false, [&](const fs::path& file) { writeFile(file, theirs); }, theirs},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        TempDir dir;
        const fs::path file = dir / "shared.ini";
        if (change.existedBefore) writeFile(file, "[a]\r\nk=1\r\n");
        const std::string path = file.string();

        char buffer[8];
        profileReadString("a", "k", "", buffer, sizeof buffer, path.c_str());
        change.make(file);
        ASSERT_TRUE(profileWriteString("a", "k", "ours", path.c_str()));
        EXPECT_FALSE(profileFlush());

        EXPECT_EQ(fs::exists(file) ? std::optional(readFile(file)) : std::nullopt, change.after);
        const std::string problem = platform::profileProblem(path.c_str());
        EXPECT_TRUE(problem.starts_with("The configuration file '")) << problem;
        EXPECT_TRUE(
            problem.ends_with("' was changed by another program during the conversion; nothing was "
                              "written. Run again."))
            << problem;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, change.after ? 1u : 0u) << "a temporary file was left behind";
        EXPECT_TRUE(profileFlush()) << "the refused writes are still pending";
    }
}

}  // namespace
}  // namespace gembroke::test
