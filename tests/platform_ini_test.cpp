// The private-profile functions of the platform layer, on real files: how a
// file is read (one table), what a write leaves in the file, and how the
// changes reach the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/StoreText.h"
#include "support/TestSupport.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::profileFlush;
using platform::profileReadInt;
using platform::profileReadString;
using platform::profileWriteString;

// ---------------------------------------------------------------------------
// Reading rules

// One read: a string read with a default and a capacity, or an integer read
// with a default.
struct Read {
    bool integer = false;
    const char* defaultText = "";
    int defaultInt = 0;
    std::size_t capacity = 256;
};

Read text(const char* defaultText = "", std::size_t capacity = 256)
{
    return Read{false, defaultText, 0, capacity};
}

Read number(int defaultInt)
{
    return Read{true, "", defaultInt, 0};
}

struct ReadingRule {
    const char* rule;
    const char* file;  // nullptr: there is no file
    const char* section;
    const char* key;
    Read read;
    std::string expected;  // the text read, or the integer in decimal
    // Where Wine's profile functions are known to read unlike Windows: what
    // Wine does instead. Such a case is not checked under Wine.
    const char* wineDiffers = nullptr;
};

const ReadingRule ReadingRules[] = {
    // Line ends and the BOM.
    {"CRLF", "[s]\r\nk=v\r\n", "s", "k", text(), "v"},
    {"LF", "[s]\nk=v\n", "s", "k", text(), "v"},
    {"CR only", "[s]\rk=v\r", "s", "k", text(), "v"},
    {"mixed line ends, no final line end", "[a]\r\nx=1\n[s]\rk=v", "s", "k", text(), "v"},
    {"UTF-8 BOM skipped", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", text(), "v"},
    {"UTF-8 BOM only at the start", "[s]\r\n\xEF\xBB\xBFk=v\r\n", "s", "k", text("d"), "d"},

    // Section headers.
    {"blanks around and inside the brackets", "  \t[ \t s \v]\r\nk=v", "s", "k", text(), "v"},
    {"header ends at the first ]", "[s]x]\r\nk=v", "s", "k", text(), "v", "the name ends at the last ]"},
    {"text after ] ignored", "[s] ; about s\r\nk=v", "s", "k", text(), "v"},
    {"header without ]", "[s\r\nk=v", "s", "k", text(), "v", "a line without ] is no header"},
    {"quotes in section names are literal", "[\"s\"]\r\nk=v", "s", "k", text("d"), "d"},
    {"quoted section name found as written", "[\"s\"]\r\nk=v", "\"s\"", "k", text("d"), "v"},
    {"section matched without regard to case", "[SeTTing]\r\nk=v", "setting", "k", text(), "v"},
    {"only the first section of a name is searched", "[s]\r\na=1\r\n[S]\r\nk=2", "s", "k", text("d"), "d"},
    {"the first section of a name is searched", "[s]\r\na=1\r\n[S]\r\nk=2", "S", "a", text("d"), "1"},
    {"lines before the first section cannot be reached", "k=v\r\n[s]\r\n", "s", "k", text("d"), "d"},
    {"no section named empty in front of the first header", "k=v\r\n[s]\r\n", "", "k", text("d"), "d",
     "the lines before the first header form a section named \"\""},

    // Keys.
    {"key matched without regard to case", "[s]\r\nTestKey=v", "s", "TESTKEY", text(), "v"},
    {"blanks and tabs around the key ignored", "[s]\r\n \t k \t=v", "s", "k", text(), "v"},
    {"blanks inside the key kept", "[s]\r\nmy key=v", "s", "my key", text(), "v"},
    {"spaces around the names passed in ignored", "[s]\r\nk=v", " s ", "  k ", text(), "v"},
    {"tabs around the names passed in kept", "[s]\r\nk=v", "s", "\tk", text("d"), "d",
     "tabs around the names passed in are stripped too"},
    {"the first key of a name wins", "[s]\r\nk=1\r\nK=2", "s", "k", text(), "1"},
    {"a line without = is not a key", "[s]\r\nk\r\n", "s", "k", text("d"), "d"},
    {"k= is a key with an empty value", "[s]\r\nk=\r\n", "s", "k", text("d"), ""},
    {"; starts a comment line", "[s]\r\n;k=v\r\n", "s", ";k", text("d"), "d", ";k=v is the key ;k"},
    {"; after blanks starts a comment line", "[s]\r\n  ;k=v\r\n", "s", ";k", text("d"), "d", ";k=v is the key ;k"},
    {"a comment hides its key", "[s]\r\n;k=v\r\n", "s", "k", text("d"), "d"},
    {"# is an ordinary character", "[s]\r\n#k=v", "s", "#k", text(), "v"},

    // Values.
    {"no inline comments", "[s]\r\nk=a ;c", "s", "k", text(), "a ;c"},
    {"the value starts after the first =", "[s]\r\nk=a=b", "s", "k", text(), "a=b"},
    {"blanks, tabs and vertical tabs trimmed", "[s]\r\nk= \t\va b\v\t ", "s", "k", text(), "a b"},
    {"double quotes removed, inner blanks kept", "[s]\r\nk=\"  v  \"", "s", "k", text(), "  v  "},
    {"single quotes removed", "[s]\r\nk='v'", "s", "k", text(), "v"},
    {"quotes removed after trimming", "[s]\r\nk=  \"v\"  ", "s", "k", text(), "v"},
    {"only one pair of quotes removed", "[s]\r\nk=\"\"v\"\"", "s", "k", text(), "\"v\""},
    {"mismatched quotes stay", "[s]\r\nk=\"v'", "s", "k", text(), "\"v'"},
    {"a lone quote stays", "[s]\r\nk=\"", "s", "k", text(), "\""},
    {"a quote inside stays", "[s]\r\nk=a\"b\"", "s", "k", text(), "a\"b\""},

    // Defaults and capacity.
    {"missing file gives the default", nullptr, "s", "k", text("dflt"), "dflt"},
    {"missing section gives the default", "[t]\r\nk=v", "s", "k", text("dflt"), "dflt"},
    {"missing key gives the default", "[s]\r\nj=v", "s", "k", text("dflt"), "dflt"},
    {"only trailing spaces cut from the default", nullptr, "s", "k", text(" \tdflt\t  "), " \tdflt\t"},
    {"cut to capacity-1", "[s]\r\nk=abcdef", "s", "k", text("", 4), "abc"},
    {"capacity 1 gives an empty text", "[s]\r\nk=abcdef", "s", "k", text("", 1), ""},
    {"a value of capacity-1 fits", "[s]\r\nk=abc", "s", "k", text("", 4), "abc"},
    {"the default is cut too", nullptr, "s", "k", text("xyz", 3), "xy"},

    // Integers.
    {"decimal", "[s]\r\nk=42", "s", "k", number(7), "42"},
    {"digits up to the first other character", "[s]\r\nk=42A9", "s", "k", number(7), "42"},
    {"no leading digits gives 0", "[s]\r\nk=B4", "s", "k", number(7), "0"},
    {"blanks before the sign", "[s]\r\nk=\" +5\"", "s", "k", number(7), "5"},
    {"negative wraps to 32 bits", "[s]\r\nk=-1", "s", "k", number(7), "4294967295"},
    {"overflow wraps to 32 bits", "[s]\r\nk=4294967297", "s", "k", number(7), "1"},
    {"hexadecimal after 0x", "[s]\r\nk=0x1fZ", "s", "k", number(7), "31"},
    {"sign before 0x", "[s]\r\nk=-0x10", "s", "k", number(7), "4294967280"},
    {"0x without digits gives 0", "[s]\r\nk=0xg", "s", "k", number(7), "0"},
    {"quoted number", "[s]\r\nk='12'", "s", "k", number(7), "12"},
    {"empty value gives the default", "[s]\r\nk=", "s", "k", number(7), "7"},
    {"empty quotes give the default", "[s]\r\nk=\"\"", "s", "k", number(7), "7"},
    {"missing key gives the default", "[s]\r\nj=1", "s", "k", number(7), "7"},
    {"missing file gives the default", nullptr, "s", "k", number(7), "7"},
    {"a negative default comes back as 32 bits", nullptr, "s", "k", number(-3), "4294967293"},
};

TEST(ProfileReading, FollowsWindowsRules)
{
    TempDir dir;
    int index = 0;
    const bool underWine = runningUnderWine();
    for (const ReadingRule& rule : ReadingRules) {
        SCOPED_TRACE(rule.rule);
        // A fresh file per case: the layer reads each file once per process.
        const fs::path file = dir / ("case" + std::to_string(index++) + ".ini");
        if (underWine && rule.wineDiffers != nullptr) continue;
        if (rule.file != nullptr) writeFile(file, rule.file);
        const std::string path = file.string();

        if (rule.read.integer) {
            const std::uint32_t value = profileReadInt(rule.section, rule.key, rule.read.defaultInt, path.c_str());
            EXPECT_EQ(std::to_string(value), rule.expected);
        } else {
            std::vector<char> buffer(rule.read.capacity + 8, '#');
            const std::size_t placed = profileReadString(rule.section, rule.key, rule.read.defaultText,
                                                         buffer.data(), rule.read.capacity, path.c_str());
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

// ---------------------------------------------------------------------------
// Writing

struct Write {
    const char* section;
    const char* key;
    const char* value;
};

struct WriteCase {
    const char* what;
    const char* before;  // nullptr: there is no file yet
    std::vector<Write> writes;
    std::string after;
};

const std::vector<WriteCase> WriteCases = {
    {"a new file", nullptr, {{"App", "key", "string"}}, "[App]\r\nkey=string\r\n"},
    {"names trimmed of spaces, the value written as given",
     nullptr,
     {{" App ", " key ", " v  \"x\" "}},
     "[App]\r\nkey= v  \"x\" \r\n"},
    {"an empty file", "", {{"a", "k", "v"}}, "[a]\r\nk=v\r\n"},
    {"an empty value", nullptr, {{"a", "k", ""}}, "[a]\r\nk=\r\n"},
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
    {"the first line end decides for new lines",
     "[a]\nx=1\r\n",
     {{"a", "y", "2"}},
     "[a]\nx=1\r\ny=2\n"},
    {"the BOM is kept", "\xEF\xBB\xBF[a]\r\nx=1\r\n", {{"a", "x", "2"}}, "\xEF\xBB\xBF[a]\r\nx=2\r\n"},
    {"writes go to the first section of a name",
     "[a]\r\nx=1\r\n[A]\r\ny=1\r\n",
     {{"a", "y", "2"}},
     "[a]\r\nx=1\r\ny=2\r\n[A]\r\ny=1\r\n"},
    {"writes go to the first key of a name", "[a]\r\nx=1\r\nX=2\r\n", {{"a", "x", "3"}}, "[a]\r\nx=3\r\nX=2\r\n"},
    {"a commented key is not updated",
     "[a]\r\n;x=1\r\n",
     {{"a", "x", "2"}},
     "[a]\r\nx=2\r\n;x=1\r\n"},
    {"lines before the first section and unknown lines stay",
     "top=1\n[a]\njunk line\nk=1\n[zz]\nq=9\n",
     {{"a", "k", "2"}},
     "top=1\n[a]\njunk line\nk=2\n[zz]\nq=9\n"},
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
        if (test.before != nullptr) writeFile(file, test.before);
        const std::string path = file.string();
        for (const Write& write : test.writes) {
            EXPECT_TRUE(profileWriteString(write.section, write.key, write.value, path.c_str()));
        }
        ASSERT_TRUE(profileFlush());
        if (runningUnderWine()) {
            // Wine rewrites the whole file on every write: it drops blank lines
            // and what follows a header, trims names and values, takes ;k=v
            // and lines without '=' for keys and ends every line with CRLF.
            // There the file must read back as the one Windows leaves.
            EXPECT_EQ(iniAsRead(readFile(file)), iniAsRead(test.after));
        } else {
            EXPECT_EQ(readFile(file), test.after);
        }
    }
}

// Reads through the profile functions see every write at once, whether it
// has reached the file already (Windows) or waits for the flush (POSIX).
TEST(ProfileWriting, ReadsSeeEveryWrite)
{
    TempDir dir;
    const fs::path file = dir / "pending.ini";
    writeFile(file, "[a]\r\nx=old\r\n");
    const std::string path = file.string();

    char buffer[32];
    ASSERT_EQ(profileReadString("a", "x", "", buffer, sizeof buffer, path.c_str()), 3u);
    ASSERT_STREQ(buffer, "old");
    ASSERT_TRUE(profileWriteString("a", "x", "new", path.c_str()));
    ASSERT_TRUE(profileWriteString("b", "n", " 0x20 ", path.c_str()));

    EXPECT_EQ(profileReadString("A", "X", "", buffer, sizeof buffer, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "new");
    EXPECT_EQ(profileReadInt("b", "n", 0, path.c_str()), 32u);

    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(iniAsRead(readFile(file)), "[a]\nx=new\n[b]\nn=0x20\n");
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

#ifndef _WIN32

mode_t permissionsOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProfileSaving, NewFileIsPrivateAndExistingFileKeepsItsPermissions)
{
    TempDir dir;
    const fs::path created = dir / "new.ini";
    const fs::path existing = dir / "shared.ini";
    writeFile(existing, "[a]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);

    ASSERT_TRUE(profileWriteString("a", "k", "2", created.c_str()));
    ASSERT_TRUE(profileWriteString("a", "k", "2", existing.c_str()));
    ASSERT_TRUE(profileFlush());

    EXPECT_EQ(permissionsOf(created), 0600u);
    EXPECT_EQ(permissionsOf(existing), 0640u);
    EXPECT_EQ(readFile(existing), "[a]\r\nk=2\r\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"new.ini", "shared.ini"}));
}

TEST(ProfileSaving, WritesThroughASymbolicLink)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "Gembroke.ini";
    const fs::path link = dir / "Gembroke.ini";
    writeFile(target, "[a]\nk=1\n");
    fs::create_symlink(target, link);

    ASSERT_TRUE(profileWriteString("a", "k", "2", link.c_str()));
    ASSERT_TRUE(profileFlush());

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "[a]\nk=2\n");
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{"Gembroke.ini"});
}

TEST(ProfileSaving, UnchangedFileIsNotRewritten)
{
    TempDir dir;
    const fs::path file = dir / "same.ini";
    writeFile(file, "[a]\r\nk=1\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    char buffer[8];
    profileReadString("a", "k", "", buffer, sizeof buffer, file.c_str());
    ASSERT_TRUE(profileFlush());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// What every failed save must look like: false, the old bytes in place, no
// temporary file left; the pending change is kept and goes out on the next
// flush once the cause is gone.
void expectFailedFlushChangesNothing(const fs::path& folder, const fs::path& file, const std::string& before)
{
    EXPECT_FALSE(profileFlush());
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{file.filename().string()});
}

TEST(ProfileSaving, FailedFlushIntoReadOnlyFolderLeavesTheFileAlone)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which writes into read-only folders; "
                        "FailedWriteLeavesTheFileAlone covers the failed save";
    }
    TempDir dir;
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "Gembroke.ini";
    const std::string before = "[a]\r\nk=1\r\n; keep\r\n";
    writeFile(file, before);

    ASSERT_TRUE(profileWriteString("a", "k", "2", file.c_str()));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    expectFailedFlushChangesNothing(folder, file, before);

    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file), "[a]\r\nk=2\r\n; keep\r\n");
}

// A file size limit makes write() fail part-way, for root as for anyone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(ProfileSaving, FailedWriteLeavesTheFileAlone)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    const std::string before = "[a]\r\nk=1\r\n";
    writeFile(file, before);
    ASSERT_TRUE(profileWriteString("a", "k", std::string(100, 'x').c_str(), file.c_str()));
    {
        FileSizeLimit limit(64);
        expectFailedFlushChangesNothing(dir.path(), file, before);
    }
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file), "[a]\r\nk=" + std::string(100, 'x') + "\r\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace gembroke::test
