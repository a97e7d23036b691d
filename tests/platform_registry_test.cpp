// The POSIX registry mirror: the REGEDIT4 file it keeps HKEY_CURRENT_USER in,
// the Windows behaviour of its functions, and values that must survive a save
// and a load in the next process, through the platform layer and through the
// configuration store.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigData.h"
#include "platform/Platform.h"
#include "platform/posix/RegistryCache.h"
#include "platform/posix/RegistryHive.h"
#include "store/ConfigReader.h"
#include "store/ConfigWriter.h"
#include "store/RegistryMirror.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegResult;

// Every test starts with no mirror file at a private path and ends by
// forgetting the hive, so that no test sees another's keys.
class RegistryMirrorTest : public ::testing::Test {
protected:
    RegistryMirrorTest() : hivePath_(dir_ / "config" / "gembroke" / "HKEY_CURRENT_USER.reg"),
                           variable_("GEMBROKE_REGISTRY", hivePath_.c_str())
    {
        platform::posix::resetRegistryForTesting();
    }
    ~RegistryMirrorTest() override { platform::posix::resetRegistryForTesting(); }

    // What the next process would see.
    static void startNewProcess() { platform::posix::resetRegistryForTesting(); }

    static std::string query(const char* subKey, const char* name)
    {
        auto key = platform::registryOpenKey(subKey, RegAccess::Read);
        if (!key) return "<no key>";
        std::uint32_t size = 0;
        if (platform::registryQueryValue(*key, name, nullptr, &size) != RegResult::Success) return "<no value>";
        std::string data(size, '\0');
        EXPECT_EQ(platform::registryQueryValue(*key, name, data.data(), &size), RegResult::Success);
        return data;
    }

    TempDir dir_;
    fs::path hivePath_;
    ScopedVariable variable_;
};

TEST_F(RegistryMirrorTest, WritesRegeditText)
{
    auto key = platform::registryCreateKey("Software\\NORVAK\\Gembroke\\Gembroke.ini\\setting");
    ASSERT_TRUE(key);
    const std::string path = "C:\\rec \"x\"";
    ASSERT_EQ(platform::registrySetString(*key, "nFirstRunn", "1", 1), RegResult::Success);
    ASSERT_EQ(platform::registrySetString(*key, "RecPath01", path.c_str(), static_cast<std::uint32_t>(path.size())),
              RegResult::Success);
    ASSERT_EQ(platform::registrySetString(*key, "", "default", 7), RegResult::Success);
    key.reset();
    ASSERT_TRUE(platform::registryFlush());

    EXPECT_EQ(readFile(hivePath_),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\NORVAK]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\NORVAK\\Gembroke]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\NORVAK\\Gembroke\\Gembroke.ini]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\NORVAK\\Gembroke\\Gembroke.ini\\setting]\r\n"
              "\"nFirstRunn\"=\"1\"\r\n"
              "\"RecPath01\"=\"C:\\\\rec \\\"x\\\"\"\r\n"
              "@=\"default\"\r\n"
              "\r\n");
    struct stat status {};
    ASSERT_EQ(::stat(hivePath_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(RegistryMirrorTest, NothingWrittenWithoutChanges)
{
    EXPECT_FALSE(platform::registryOpenKey("SOFTWARE", RegAccess::Read));
    EXPECT_TRUE(platform::registryProblem().empty());
    EXPECT_TRUE(platform::registryFlush());
    EXPECT_FALSE(fs::exists(hivePath_));
}

// RegSetValueExA's count and the NUL it adds; RegQueryValueExA's sizes.
TEST_F(RegistryMirrorTest, StringValuesBehaveAsOnWindows)
{
    auto key = platform::registryCreateKey("SOFTWARE\\t");
    ASSERT_TRUE(key);
    const char abcd[] = {'a', 'b', 'c', 'd', '\0'};
    struct {
        const char* name;
        const char* data;
        std::uint32_t count;
        std::string stored;
    } const cases[] = {
        {"count leaves out the NUL", "abc", 3, std::string("abc\0", 4)},
        {"count includes the NUL", "abc", 4, std::string("abc\0", 4)},
        {"next byte is not a NUL", abcd, 3, "abc"},
        {"empty text", "", 0, ""},
        {"NUL inside", "a\0b", 3, std::string("a\0b\0", 4)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(platform::registrySetString(*key, test.name, test.data, test.count), RegResult::Success);
        EXPECT_EQ(query("SOFTWARE\\t", test.name), test.stored);
    }

    char buffer[8] = "#######";
    std::uint32_t size = 3;
    EXPECT_EQ(platform::registryQueryValue(*key, "count leaves out the NUL", buffer, &size), RegResult::MoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buffer, "#######") << "a too small buffer must stay untouched";
    size = sizeof buffer;
    EXPECT_EQ(platform::registryQueryValue(*key, "missing", buffer, &size), RegResult::FileNotFound);
}

TEST_F(RegistryMirrorTest, KeysAndNamesMatchWithoutCaseAndKeepTheirSpelling)
{
    auto created = platform::registryCreateKey("Software\\Norvak\\Deep\\Er");
    ASSERT_TRUE(created);
    EXPECT_TRUE(platform::registryOpenKey("SOFTWARE\\NORVAK", RegAccess::Read)) << "parents are created";
    EXPECT_FALSE(platform::registryOpenKey("SOFTWARE\\NORVAK\\Other", RegAccess::Read));
    EXPECT_FALSE(platform::registryCreateKey("SOFTWARE\\\\x")) << "an empty key name";

    auto key = platform::registryOpenKey("software\\norvak\\deep\\er", RegAccess::All);
    ASSERT_TRUE(key);
    ASSERT_EQ(platform::registrySetString(*key, "Value", "1", 1), RegResult::Success);
    ASSERT_EQ(platform::registrySetString(*key, "VALUE", "2", 1), RegResult::Success);
    EXPECT_EQ(query("SOFTWARE\\NORVAK\\DEEP\\ER", "value"), std::string("2\0", 2));
    ASSERT_TRUE(platform::registryFlush());

    const std::string text = readFile(hivePath_);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Norvak\\Deep\\Er]\r\n\"Value\"=\"2\"\r\n\r\n"),
              std::string::npos)
        << text;
}

TEST_F(RegistryMirrorTest, HandlesKeepToTheirAccess)
{
    platform::registryCreateKey("SOFTWARE\\t");
    auto reading = platform::registryOpenKey("SOFTWARE\\t", RegAccess::Read);
    auto writing = platform::registryOpenKey("SOFTWARE\\t", RegAccess::Write);
    ASSERT_TRUE(reading && writing);
    EXPECT_EQ(platform::registrySetString(*reading, "v", "1", 1), RegResult::AccessDenied);
    ASSERT_EQ(platform::registrySetString(*writing, "v", "1", 1), RegResult::Success);
    std::uint32_t size = 0;
    EXPECT_EQ(platform::registryQueryValue(*writing, "v", nullptr, &size), RegResult::AccessDenied);
    EXPECT_EQ(platform::registryQueryValue(*reading, "v", nullptr, &size), RegResult::Success);
    EXPECT_EQ(size, 2u);
}

// Values that the plain string form cannot carry, and names that need escapes.
struct AwkwardValue {
    const char* what;
    std::string name;
    std::string text;
};

const std::vector<AwkwardValue> AwkwardValues = {
    {"plain", "plain", "value 1"},
    {"empty", "empty", ""},
    {"quotes", "quo\"te", "say \"hi\""},
    {"backslashes", "back\\slash", "C:\\Gembroke\\ \\\\server\\share\\"},
    {"backslash before a quote", "\\\"", "\\\"\\"},
    {"LF", "lf", "line\nbreak"},
    {"CRLF", "crlf", "one\r\ntwo\r\n"},
    {"CR", "cr", "\rcr"},
    {"high bytes", "h\xe4gh", "\xe4\xf6\xfc\x80\xff"},
    {"control characters", "ctl", "\x01\x1b[0m\x7f\t"},
    {"long with line breaks", "long", std::string(200, 'x') + "\n" + std::string(100, '\\')},
    {"a line that looks like a key", "fake", "\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"b\""},
    {"blanks only", "blanks", "  \t "},
};

TEST_F(RegistryMirrorTest, AwkwardValuesSurviveSaveAndLoad)
{
    const char* subKey = "SOFTWARE\\Awkward";
    {
        auto key = platform::registryCreateKey(subKey);
        ASSERT_TRUE(key);
        for (const AwkwardValue& value : AwkwardValues) {
            ASSERT_EQ(platform::registrySetString(*key, value.name.c_str(), value.text.c_str(),
                                                  static_cast<std::uint32_t>(value.text.size())),
                      RegResult::Success);
        }
        ASSERT_TRUE(platform::registryFlush());
    }
    const std::string text = readFile(hivePath_);
    EXPECT_NE(text.find("\"plain\"=\"value 1\"\r\n"), std::string::npos) << "ordinary values stay readable";
    EXPECT_NE(text.find("\"lf\"=hex(1):6c,69,6e,65,0a,62,72,65,61,6b,00\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"empty\"=hex(1):\r\n"), std::string::npos) << "no data bytes at all";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 81u) << line;

    startNewProcess();
    ASSERT_EQ(platform::registryProblem(), "");
    for (const AwkwardValue& value : AwkwardValues) {
        SCOPED_TRACE(value.what);
        const std::string stored = value.text.empty() ? "" : value.text + '\0';
        EXPECT_EQ(query("software\\awkward", value.name.c_str()), stored);
    }
}

// The same values through the store: what a writer stores, a reader in the
// next process gets back as the same text.
class TextWriter : public ConfigWriter {
public:
    int write(ConfigData*) override { return 1; }
};

class TextReader : public ConfigReader {
public:
    int read(ConfigData*) override { return 1; }
};

TEST_F(RegistryMirrorTest, AwkwardValuesSurviveTheStore)
{
    auto record = std::make_unique<ConfigData>();
    TextWriter writer;
    for (const AwkwardValue& value : AwkwardValues) {
        ASSERT_TRUE(writer.writeString("Awkward", value.name.c_str(), value.text.c_str()));
    }
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writer.save(record.get()));
    testing::internal::GetCapturedStdout();

    startNewProcess();
    TextReader reader;
    ASSERT_TRUE(reader.load(record.get()));
    for (const AwkwardValue& value : AwkwardValues) {
        SCOPED_TRACE(value.what);
        std::vector<char> buffer(600, '#');
        const std::size_t capacity = 512;
        const std::size_t placed =
            reader.readString("Awkward", value.name.c_str(), "default", buffer.data(), capacity);
        ASSERT_LE(placed, capacity);
        buffer[placed] = '\0';
        EXPECT_EQ(placed, value.text.size());
        EXPECT_EQ(std::string(buffer.data(), placed), value.text);

        // A capacity of the text's own length (the NUL no longer fits) and
        // one below it (the text is cut).
        if (!value.text.empty()) {
            EXPECT_EQ(reader.readString("Awkward", value.name.c_str(), "default", buffer.data(), value.text.size()),
                      value.text.size());
            EXPECT_EQ(std::string(buffer.data(), value.text.size()), value.text);
            EXPECT_EQ(reader.readString("Awkward", value.name.c_str(), "default", buffer.data(),
                                        value.text.size() - 1),
                      value.text.size() - 1);
            EXPECT_EQ(std::string(buffer.data(), value.text.size() - 1), value.text.substr(0, value.text.size() - 1));
        }
    }
}

// A file that regedit could have written, with what regedit writes and the
// store never does: continuation lines, dword and hex values of other types,
// comments, LF line ends, a key listed twice.
TEST_F(RegistryMirrorTest, ReadsRegeditFilesAndKeepsWhatItDoesNotUse)
{
    fs::create_directories(hivePath_.parent_path());
    writeFile(hivePath_,
              "REGEDIT4\n"
              "\n"
              "; exported by hand\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n"
              "\"Count\"=dword:0000002a\n"
              "\"Blob\"=hex:01,02,\\\n"
              "  03\n"
              "\"Expand\"=hex(2):25,41,25,00\n"
              "@=\"unnamed\"\n"
              "\n"
              "[hkey_current_user\\software\\other]\n"
              "\"Text\"  =  \"t\"\n");
    EXPECT_EQ(platform::registryProblem(), "");
    EXPECT_EQ(query("SOFTWARE\\Other", "Count"), std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(query("SOFTWARE\\Other", "Blob"), "\x01\x02\x03");
    EXPECT_EQ(query("SOFTWARE\\Other", "Expand"), std::string("%A%\0", 4));
    EXPECT_EQ(query("SOFTWARE\\Other", ""), std::string("unnamed\0", 8));
    EXPECT_EQ(query("SOFTWARE\\Other", "Text"), std::string("t\0", 2));

    auto key = platform::registryCreateKey("SOFTWARE\\Mine");
    ASSERT_EQ(platform::registrySetString(*key, "v", "1", 1), RegResult::Success);
    ASSERT_TRUE(platform::registryFlush());
    EXPECT_EQ(readFile(hivePath_),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
              "\"Count\"=dword:0000002a\r\n"
              "\"Blob\"=hex:01,02,03\r\n"
              "\"Expand\"=hex(2):25,41,25,00\r\n"
              "@=\"unnamed\"\r\n"
              "\"Text\"=\"t\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Mine]\r\n"
              "\"v\"=\"1\"\r\n"
              "\r\n");
}

struct DamagedHive {
    const char* what;
    std::string text;
    std::size_t line;
};

const std::vector<DamagedHive> DamagedHives = {
    {"not REGEDIT4", "Windows Registry Editor Version 5.00\r\n", 1},
    {"empty file", "", 1},
    {"a value before any key", "REGEDIT4\r\n\r\n\"a\"=\"b\"\r\n", 3},
    {"a key outside HKEY_CURRENT_USER", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n", 2},
    {"a key line without ]", "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\r\n", 2},
    {"an empty key name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n", 2},
    {"a key deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n", 2},
    {"a value deletion", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=-\r\n", 3},
    {"an unclosed string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n\"a\"=\"b\r\n", 4},
    {"an unknown escape", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"C:\\dir\"\r\n", 3},
    {"text after the string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\" c\r\n", 3},
    {"bad hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:0g\r\n", 3},
    {"hex continued past the end", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:01,\\\r\n", 3},
    {"bad dword", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:123456789\r\n", 3},
    {"a stray line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\"\r\nstray\r\n", 4},
};

TEST_F(RegistryMirrorTest, DamagedHiveIsReportedAndNeverOverwritten)
{
    fs::create_directories(hivePath_.parent_path());
    for (const DamagedHive& hive : DamagedHives) {
        SCOPED_TRACE(hive.what);
        writeFile(hivePath_, hive.text);
        startNewProcess();

        const std::string problem = platform::registryProblem();
        EXPECT_NE(problem.find("'" + hivePath_.string() + "'"), std::string::npos) << problem;
        EXPECT_NE(problem.find("line " + std::to_string(hive.line) + ":"), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";

        EXPECT_FALSE(platform::registryOpenKey("", RegAccess::Read));
        EXPECT_FALSE(platform::registryCreateKey("SOFTWARE\\x"));
        EXPECT_FALSE(platform::registryFlush());
        EXPECT_EQ(readFile(hivePath_), hive.text);
    }
}

TEST_F(RegistryMirrorTest, DamagedHiveFailsLoadAndSave)
{
    fs::create_directories(hivePath_.parent_path());
    const std::string text = "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\r\n";
    writeFile(hivePath_, text);
    auto record = std::make_unique<ConfigData>();

    TextReader reader;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader.load(record.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: The registry mirror '" + hivePath_.string() +
                  "' is damaged at line 2: a key line must end with ']'\n");

    TextWriter writer;
    EXPECT_FALSE(writer.writeString("setting", "k", "v"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.save(record.get()));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("ERROR: The registry mirror '", 0), 0u) << output;
    EXPECT_EQ(readFile(hivePath_), text);
}

TEST_F(RegistryMirrorTest, UnreadableHiveIsAProblem)
{
    fs::create_directories(hivePath_);  // a folder where the file should be
    EXPECT_NE(platform::registryProblem().find(hivePath_.string()), std::string::npos);
    EXPECT_FALSE(platform::registryCreateKey("SOFTWARE"));
}

TEST_F(RegistryMirrorTest, DefaultPathFollowsXdgConfigHomeThenHome)
{
    const fs::path config = dir_ / "xdg";
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    ScopedVariable noOverride("GEMBROKE_REGISTRY", nullptr);
    struct {
        const char* xdgConfigHome;
        fs::path expected;
    } const cases[] = {
        {config.c_str(), config / "gembroke" / "HKEY_CURRENT_USER.reg"},
        {nullptr, home / ".config" / "gembroke" / "HKEY_CURRENT_USER.reg"},
        {"relative/ignored", home / ".config" / "gembroke" / "HKEY_CURRENT_USER.reg"},
    };
    ScopedVariable homeVariable("HOME", home.c_str());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected.string());
        ScopedVariable xdg("XDG_CONFIG_HOME", test.xdgConfigHome);
        startNewProcess();
        ASSERT_TRUE(platform::registryCreateKey("SOFTWARE\\x"));
        ASSERT_TRUE(platform::registryFlush());
        EXPECT_TRUE(fs::is_regular_file(test.expected));
        fs::remove(test.expected);
    }
}

// The store's registry mirror below HKEY_CURRENT_USER, as regedit shows it.
TEST_F(RegistryMirrorTest, StoreKeepsSectionsBelowTheMirrorKey)
{
    TextWriter writer;
    ASSERT_TRUE(writer.writeString("Channel01", "chname", "Door"));
    ASSERT_TRUE(platform::registryFlush());
    EXPECT_NE(readFile(hivePath_).find("[HKEY_CURRENT_USER\\" + std::string(RegistryConfigRoot) +
                                       "\\Channel01]\r\n\"chname\"=\"Door\"\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace gembroke::test

#endif  // _WIN32
