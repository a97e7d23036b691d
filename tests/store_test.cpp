// ConfigReader and ConfigWriter over both stores: single values, and the
// guarded load, save and backup steps with the lines they print.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/ConfigData.h"
#include "platform/Platform.h"
#include "store/ConfigReader.h"
#include "store/ConfigWriter.h"
#include "store/RegistryMirror.h"
#include "support/TestSupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

std::string mirrorKeyOf(const std::string& section)
{
    return std::string(RegistryConfigRoot) + "\\" + section;
}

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
        {"value", "dflt", 64, "abcdefgh"},
        {"value", "dflt", 8, "abcdefgh"},
        {"value", "dflt", 5, "abcde"},  // cut, not replaced by the default
        {"empty", "dflt", 64, ""},      // present but empty: not the default
        {"missing", "dflt", 64, "dflt"},
        {"missing", "", 64, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.key) + " capacity " + std::to_string(test.capacity));
        std::vector<char> buffer(test.capacity + 1, '#');
        const std::size_t placed = reader.readString("TextCases", test.key, test.defaultText, buffer.data(),
                                                     test.capacity);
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
                  "ERROR: Couldn't write configuration file '" + file.string() + "'!\n");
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

    for (const fs::path& path : {missing, dir / "folder.ini"}) {
        SCOPED_TRACE(path.string());
        CountingReader reader;
        reader.setFilePath(path.string());
        testing::internal::CaptureStdout();
        EXPECT_FALSE(reader.load(record.get()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: Couldn't read input file '" + path.string() + "'! Maybe not exists.\n");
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
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Couldn't write configuration file '" + file.string() + "'!\n");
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
// Backup

TEST(StoreBackup, CopiesTheFileAboutToBeWritten)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    const fs::path backup = dir / "Gembroke_2_1.ini";
    const std::string bytes = "[setting]\r\nk=v\r\n\xff\x00tail";
    writeFile(file, bytes);
#ifndef _WIN32
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
#endif

    ListWriter writer;
    writer.setFilePath(file.string());
    testing::internal::CaptureStdout();
    writer.createBackup(backup.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INFO: Backup file created: " + backup.string() + "\n");
    EXPECT_EQ(readFile(backup), bytes);
    EXPECT_EQ(fs::last_write_time(backup), fs::last_write_time(file));
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(backup.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
}

TEST(StoreBackup, NeverOverwritesAnExistingBackup)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    const fs::path backup = dir / "Gembroke_2_1.ini";
    writeFile(file, "[setting]\r\nk=new\r\n");
    writeFile(backup, "the earlier backup");

    ListWriter writer;
    writer.setFilePath(file.string());
    testing::internal::CaptureStdout();
    writer.createBackup(backup.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Could not create backup file! (src=\"" + file.string() +
                                                          "\" tar=\"" + backup.string() + "\")\n");
    EXPECT_EQ(readFile(backup), "the earlier backup");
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
        writer.createBackup(backup.string().c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(fs::exists(backup));
    }
}

TEST(StoreBackup, FailedCopyIsReported)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    writeFile(file, "[setting]\r\n");
    const fs::path backup = dir / "no such folder" / "Gembroke_2_1.ini";
    ListWriter writer;
    writer.setFilePath(file.string());
    testing::internal::CaptureStdout();
    writer.createBackup(backup.string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ERROR: Could not create backup file!", 0), 0u);
    EXPECT_FALSE(fs::exists(backup));
}

}  // namespace
}  // namespace gembroke::test
