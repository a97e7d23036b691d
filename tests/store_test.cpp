// ConfigReader and ConfigWriter over both stores: single values, and the
// guarded load, save and backup steps with the lines they print.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigData.h"
#include "platform/Platform.h"
#include "store/ConfigReader.h"
#include "store/ConfigWriter.h"
#include "platform/Console.h"
#include "store/RegistryMirror.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

class CountingReader : public ConfigReader {
public:
    int read(ConfigData*) override
    {
        ++reads;
        return result;
    }
    int reads = 0;
    int result = 1;
};

// Writes the given values in write(), as the format writers do.
class ListWriter : public ConfigWriter {
public:
    struct Value {
        const char* section;
        const char* key;
        const char* text;
    };
    int write(ConfigData*) override
    {
        for (const Value& value : values) {
            if (!writeString(value.section, value.key, value.text)) return 0;
        }
        return 1;
    }
    std::vector<Value> values;
};

std::string mirrorKeyOf(const std::string& section) { return std::string(RegistryConfigRoot) + "\\" + section; }

// Puts a value into the registry mirror the way another program would.
void setMirrorValue(const std::string& section, const char* key, const std::string& data)
{
    auto handle = platform::registryCreateKey(mirrorKeyOf(section).c_str());
    ASSERT_TRUE(handle);
    ASSERT_EQ(platform::registrySetString(*handle, key, data.c_str(), static_cast<std::uint32_t>(data.size())),
              platform::RegResult::Success);
}

// ---------------------------------------------------------------------------
// Registry mirror: each test uses sections of its own, so no test sees
// another's values.

TEST(StoreRegistry, ReadIntTakesTheLeadingNumberOrTheDefault)
{
    setMirrorValue("IntCases", "digits then text", "42abc");
    setMirrorValue("IntCases", "text", "abc");
    setMirrorValue("IntCases", "empty", "");
    setMirrorValue("IntCases", "negative", " -17");
    setMirrorValue("IntCases", "too long", std::string(600, '7'));

    CountingReader reader;
    struct {
        const char* section;
        const char* key;
        int expected;
    } const cases[] = {
        {"IntCases", "digits then text", 42},
        {"IntCases", "text", 0},
        {"IntCases", "empty", -5},
        {"IntCases", "negative", -17},
        {"IntCases", "missing", -5},
        {"IntCases", "too long", -5},
        {"NoSuchSection", "digits then text", -5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.section) + "/" + test.key);
        EXPECT_EQ(reader.readInt(test.section, test.key, -5), test.expected);
    }
}

TEST(StoreRegistry, ReadStringGivesTheValueCutToCapacityOrTheDefault)
{
    setMirrorValue("TextCases", "value", "abcdefgh");
    setMirrorValue("TextCases", "empty", "");

    CountingReader reader;
    struct {
        const char* key;
        const char* defaultText;
        std::size_t capacity;
        std::string expected;
    } const cases[] = {
        {"value", "dflt", 64, "abcdefgh"}, {"value", "dflt", 8, "abcdefgh"},
        {"value", "dflt", 5, "abcde"},  // cut, not replaced by the default
        {"empty", "dflt", 64, ""},      // present but empty: not the default
        {"missing", "dflt", 64, "dflt"},   {"missing", "", 64, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.key) + " capacity " + std::to_string(test.capacity));
        std::vector<char> buffer(test.capacity + 1, '#');
        const std::size_t placed =
            reader.readString("TextCases", test.key, test.defaultText, buffer.data(), test.capacity);
        ASSERT_LE(placed, test.capacity);
        buffer[placed] = '\0';
        EXPECT_EQ(placed, test.expected.size());
        EXPECT_EQ(std::string(buffer.data()), test.expected);
    }
}

TEST(StoreRegistry, WriteStringCreatesTheSectionKey)
{
    ASSERT_FALSE(platform::registryOpenKey(mirrorKeyOf("NewSection").c_str(), platform::RegAccess::Read));
    ListWriter writer;
    ASSERT_TRUE(writer.writeString("NewSection", "k", "v"));
    ASSERT_TRUE(writer.writeString("NewSection", "empty", ""));

    auto key = platform::registryOpenKey(mirrorKeyOf("NewSection").c_str(), platform::RegAccess::Read);
    ASSERT_TRUE(key);
    std::uint32_t size = 99;
    EXPECT_EQ(platform::registryQueryValue(*key, "empty", nullptr, &size), platform::RegResult::Success);
    EXPECT_EQ(size, 0u) << "an empty text is a value without data bytes";

    CountingReader reader;
    char buffer[8];
    const std::size_t placed = reader.readString("NewSection", "k", "", buffer, 7);
    buffer[placed] = '\0';
    EXPECT_STREQ(buffer, "v");
    EXPECT_EQ(placed, 1u);
}

TEST(StoreRegistry, SaveNamesTheMirrorKey)
{
    auto record = std::make_unique<ConfigData>();
    ListWriter writer;
    writer.values = {{"SaveSection", "k", "v"}};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writer.save(record.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Wrote configuration file to: HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\n");
}

TEST(StoreRegistry, LoadWithoutMirrorReadsDefaults)
{
    auto record = std::make_unique<ConfigData>();
    CountingReader reader;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(reader.load(record.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reader.reads, 1);
}

// ---------------------------------------------------------------------------
// INI file

// The whole guard as a user meets it: another program edits the target
// while the conversion runs; the save says so and leaves their edit alone.
TEST(StoreIni, SaveRefusesAFileChangedSinceItWasRead)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    writeFile(file, "[setting]\r\nnChannel=4\r\n");
    CountingReader reader;
    reader.setFilePath(file.string());
    ASSERT_EQ(reader.readInt("setting", "nChannel", 7), 4);

    const std::string theirs = "[setting]\r\nnChannel=4\r\n[Other]\r\nadded=by another program\r\n";
    writeFile(file, theirs);

    auto record = std::make_unique<ConfigData>();
    ListWriter writer;
    writer.setFilePath(file.string());
    writer.values = {{"setting", "nChannel", "16"}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.save(record.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: The configuration file '" + file.string() +
                  "' was changed by another program during the conversion; nothing was written. Run again.\n"
                  "ERROR: Couldn't write configuration file '" +
                  file.string() + "'!\n");
    EXPECT_EQ(readFile(file), theirs);
}

TEST(StoreIni, ValuesGoThroughTheFile)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    writeFile(file, "[setting]\r\nnChannel=42abc\r\nsName=\"  padded  \"\r\n");

    CountingReader reader;
    reader.setFilePath(file.string());
    EXPECT_EQ(reader.readInt("setting", "nChannel", 7), 42);
    EXPECT_EQ(reader.readInt("setting", "missing", 7), 7);
    char buffer[16];
    EXPECT_EQ(reader.readString("setting", "sName", "", buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "  padded  ");

    auto record = std::make_unique<ConfigData>();
    ListWriter writer;
    writer.setFilePath(file.string());
    writer.values = {{"setting", "nChannel", "16"}, {"Channel01", "chname", "Door"}};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writer.save(record.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wrote configuration file to: " + file.string() + "\n");
    EXPECT_EQ(readFile(file), "[setting]\r\nnChannel=16\r\nsName=\"  padded  \"\r\n[Channel01]\r\nchname=Door\r\n");
}

TEST(StoreIni, LoadOfAMissingFileFailsWithoutReading)
{
    TempDir dir;
    const fs::path missing = dir / "missing.ini";
    fs::create_directory(dir / "folder.ini");
    auto record = std::make_unique<ConfigData>();

    for (const auto& [path, why] :
         {std::pair{missing, std::string(NoSuchFile)}, std::pair{dir / "folder.ini", std::string("it is a folder")}}) {
        SCOPED_TRACE(path.string());
        CountingReader reader;
        reader.setFilePath(path.string());
        testing::internal::CaptureStdout();
        EXPECT_FALSE(reader.load(record.get()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: Cannot read the configuration file '" + path.string() + "': " + why +
                      "\nERROR: Couldn't read input file '" + path.string() + "'! Maybe not exists.\n");
        EXPECT_EQ(reader.reads, 0);
    }
}

TEST(StoreIni, LoadReportsWhatReadReports)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    writeFile(file, "");
    auto record = std::make_unique<ConfigData>();
    CountingReader reader;
    reader.setFilePath(file.string());
    EXPECT_TRUE(reader.load(record.get()));
    reader.result = 0;
    EXPECT_FALSE(reader.load(record.get()));
    EXPECT_EQ(reader.reads, 2);
}

TEST(StoreIni, RefusedWriteFailsTheSave)
{
    TempDir dir;
    const fs::path file = dir / "missing folder" / "Gembroke.ini";
    auto record = std::make_unique<ConfigData>();
    ListWriter writer;
    writer.setFilePath(file.string());
    writer.values = {{"setting", "k", "v"}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.save(record.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: The folder of the configuration file '" + file.string() +
                                                          "' does not exist\nERROR: Couldn't write configuration "
                                                          "file '" +
                                                          file.string() + "'!\n");
    EXPECT_FALSE(fs::exists(file));
}

TEST(StoreGuards, MissingArgumentsThrow)
{
    CountingReader reader;
    ListWriter writer;
    auto expectMessage = [](auto call, const char* message) {
        try {
            call();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), message);
        }
    };
    expectMessage([&] { reader.load(nullptr); }, "No configData!");
    expectMessage([&] { writer.save(nullptr); }, "No configData!");
    expectMessage([&] { writer.createBackup(nullptr); }, "No backupFilepath!");
    EXPECT_EQ(reader.reads, 0);
}

// ---------------------------------------------------------------------------
// Paths on the console

TEST(ConsoleText, ControlCharactersAreEscapedAndNothingElse)
{
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\data\\Gembroke.ini", "C:\\data\\Gembroke.ini"},
        {"/srv/new\nERROR: forged", "/srv/new\\nERROR: forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("\x01\x1b[2J\x1f\x7f") + '\0', "\\x01\\x1b[2J\\x1f\\x7f\\x00"},
        {"B\xc3\xbchne \xff", "B\xc3\xbchne \xff"},  // UTF-8 and other high bytes stay
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printable(text), shown) << text;
    }
}

TEST(ConsoleText, ReportLinesComeOutWholeHoweverLong)
{
    // A line longer than the formatting buffer (a deep path) must not be cut.
    const std::string longPath = "C:\\" + std::string(3000, 'd') + "\\Gembroke.ini";
    testing::internal::CaptureStdout();
    printOut("Wrote configuration file to: %s\n", longPath.c_str());
    printOut("Result Code: %d\n", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Wrote configuration file to: " + longPath + "\nResult Code: 0\n");
}

// ---------------------------------------------------------------------------
// Backup

TEST(StoreBackup, CopiesTheFileAboutToBeWritten)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    const fs::path backup = dir / "Gembroke_2_1.ini";
    const std::string bytes = "[setting]\r\nk=v\r\n\xff\x00tail";
    writeFile(file, bytes);
    constexpr auto ownerReadWriteGroupRead = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file, ownerReadWriteGroupRead);

    ListWriter writer;
    writer.setFilePath(file.string());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writer.createBackup(backup.string().c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INFO: Backup file created: " + backup.string() + "\n");
    EXPECT_EQ(readFile(backup), bytes);
    EXPECT_EQ(fs::last_write_time(backup), fs::last_write_time(file));
    // Windows keeps no permission bits beyond read-only.
    if (!BuiltForWindows) {
        EXPECT_EQ(fs::status(backup).permissions(), ownerReadWriteGroupRead);
    }
}

// An earlier backup is never written over, and the target is never left
// without a copy: the same bytes need no new copy, different ones go to the
// first free numbered name.
TEST(StoreBackup, NeverOverwritesAnExistingBackupAndNumbersTheNextOne)
{
    const std::string current = "[setting]\r\nk=new\r\n";
    struct Case {
        const char* what;
        std::string backupName;                                    // relative to the folder
        std::vector<std::pair<std::string, std::string>> present;  // name, bytes ("/" for a folder)
        std::string expected;                                      // the INFO line, @ for the folder
        std::string copyAt;                                        // where a new copy must be; empty: none
    };
    const Case cases[] = {
        {"earlier backup differs",
         "Gembroke_2_1.ini",
         {{"Gembroke_2_1.ini", "the earlier backup"}},
         "INFO: Backup file created: @Gembroke_2_1-2.ini\n",
         "Gembroke_2_1-2.ini"},
        {"earlier backup is the same",
         "Gembroke_2_1.ini",
         {{"Gembroke_2_1.ini", current}},
         "INFO: Backup file already holds this configuration: @Gembroke_2_1.ini\n",
         ""},
        {"two earlier backups differ",
         "Gembroke_2_1.ini",
         {{"Gembroke_2_1.ini", "first"}, {"Gembroke_2_1-2.ini", "second"}},
         "INFO: Backup file created: @Gembroke_2_1-3.ini\n",
         "Gembroke_2_1-3.ini"},
        {"a numbered backup is the same",
         "Gembroke_2_1.ini",
         {{"Gembroke_2_1.ini", "first"}, {"Gembroke_2_1-2.ini", current}},
         "INFO: Backup file already holds this configuration: @Gembroke_2_1-2.ini\n",
         ""},
        {"a gap in the numbers is used",
         "Gembroke_2_1.ini",
         {{"Gembroke_2_1.ini", "first"}, {"Gembroke_2_1-3.ini", "third"}},
         "INFO: Backup file created: @Gembroke_2_1-2.ini\n",
         "Gembroke_2_1-2.ini"},
        {"a folder of that name",
         "Gembroke_2_1.ini",
         {{"Gembroke_2_1.ini", "/"}},
         "INFO: Backup file created: @Gembroke_2_1-2.ini\n",
         "Gembroke_2_1-2.ini"},
        {"no extension",
         "Gembroke_2_1",
         {{"Gembroke_2_1", "first"}},
         "INFO: Backup file created: @Gembroke_2_1-2\n",
         "Gembroke_2_1-2"},
        {"a dot only in the folder's name",
         "a.b/backup",
         {{"a.b/backup", "first"}},
         "INFO: Backup file created: @a.b/backup-2\n",
         "a.b/backup-2"},
        {"a leading dot is no extension",
         ".backup",
         {{".backup", "first"}},
         "INFO: Backup file created: @.backup-2\n",
         ".backup-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "Gembroke.ini";
        writeFile(file, current);
        fs::create_directories(dir / "a.b");
        for (const auto& [name, bytes] : c.present) {
            if (bytes == "/") {
                fs::create_directories(dir / name);
            } else {
                writeFile(dir / name, bytes);
            }
        }

        ListWriter writer;
        writer.setFilePath(file.string());
        testing::internal::CaptureStdout();
        EXPECT_TRUE(writer.createBackup((dir / c.backupName).make_preferred().string().c_str()));
        const std::string folder = (dir.path() / "").make_preferred().string();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  replaceAll(replaceAll(c.expected, "@", folder), "/", std::string(1, fs::path::preferred_separator)));
        for (const auto& [name, bytes] : c.present) {
            if (bytes != "/") {
                EXPECT_EQ(readFile(dir / name), bytes) << name;
            }
        }
        if (!c.copyAt.empty()) {
            EXPECT_EQ(readFile(dir / c.copyAt), current);
        }
        // Nothing else appeared (no temporary file either).
        std::set<std::string> expectedNames = {"Gembroke.ini", "a.b"};
        for (const auto& entry : c.present) expectedNames.insert(entry.first);
        if (!c.copyAt.empty()) expectedNames.insert(c.copyAt);
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            names.insert(fs::relative(entry.path(), dir.path()).generic_string());
        }
        EXPECT_EQ(names, expectedNames);
    }
}

TEST(StoreBackup, NothingToBackUp)
{
    TempDir dir;
    const fs::path backup = dir / "Gembroke_2_1.ini";
    struct {
        const char* what;
        std::string filePath;
    } const cases[] = {
        {"no file yet", (dir / "Gembroke.ini").string()},
        {"registry mirror", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ListWriter writer;
        writer.setFilePath(test.filePath);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(writer.createBackup(backup.string().c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(fs::exists(backup));
    }
}

// The system's reason comes first, then the line that names both files; the
// caller must not write the file then.
TEST(StoreBackup, FailedCopyIsReportedWithItsReason)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    writeFile(file, "[setting]\r\n");
    const fs::path backup = dir / "no such folder" / "Gembroke_2_1.ini";
    ListWriter writer;
    writer.setFilePath(file.string());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.createBackup(backup.string().c_str()));
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string refusal =
        "ERROR: Could not create backup file! (src=\"" + file.string() + "\" tar=\"" + backup.string() + "\")\n";
    ASSERT_GT(printed.size(), refusal.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - refusal.size()), refusal);
    const std::string reason = printed.substr(0, printed.size() - refusal.size());
    EXPECT_TRUE(reason.starts_with("ERROR: ")) << reason;
    EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
    EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace gembroke::test
