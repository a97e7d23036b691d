// The POSIX registry mirror: the regedit file it keeps HKEY_CURRENT_USER in
// (REGEDIT4, or version 5 in UTF-16 or UTF-8), the Windows behaviour of its
// functions, and values that must survive a save and a load in the next
// process, through the platform layer and through the configuration store.
// What both back ends promise of the registry functions is in
// platform_registry_test.cpp.

#include <gtest/gtest.h>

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
#include "platform/posix/RegistryHive.h"
#include "platform/posix/TextEncoding.h"
#include "store/ConfigReader.h"
#include "store/ConfigWriter.h"
#include "store/RegistryMirror.h"
#include "support/AwkwardValues.h"
#include "support/MirrorFileTest.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::RegAccess;
using platform::RegResult;

// The byte-order mark of little-endian UTF-16. utf16le gives only the text's bytes, so each file
// built in that form puts this in front. Both marks are strings built at start-up in the order
// they are defined, so they must stand above the tables that join them to a header.
const std::string Utf16Mark = "\xFF\xFE";
const std::string Utf8Mark = "\xEF\xBB\xBF";

// The forms a mirror file can have. A mirror made by the program is
// REGEDIT4; one that exists keeps its form, its header line and its line
// ends, so each other form starts as a file holding only its header.
struct MirrorForm {
    const char* what;
    std::string header;  // the file before the first save; empty: no file
    std::string start;   // how every saved file begins
    // A line of the saved file, given as ASCII text, in the file's encoding.
    std::string (*line)(const std::string& text);
};

// For the forms in which an ASCII line with CRLF is stored byte for byte: REGEDIT4 and UTF-8 with
// CRLF line ends.
std::string asBytes(const std::string& text) { return text; }

// For the form whose header ends in a bare LF: a saved line must take over that line end, so the
// CRLF of the expected text is reduced to LF first.
std::string asLfBytes(const std::string& text) { return replaceAll(text, "\r\n", "\n"); }

// Widens each char to one UTF-16 unit, which is right for ASCII only. A byte such as 0xE4 would
// become 0xFFE4 where char is signed, so expected text with other characters has to be written as
// a u"" literal.
std::string asUtf16(const std::string& text) { return utf16le(std::u16string(text.begin(), text.end())); }

// An empty header means that the save has to make the file itself, and then REGEDIT4 followed by a
// blank line is expected. In the other rows the start equals the header, since a save must leave
// those bytes alone, including a missing blank line or a bare LF.
const std::vector<MirrorForm> MirrorForms = {
    {"REGEDIT4, new", "", "REGEDIT4\r\n\r\n", asBytes},
    {"version 5, UTF-16 (regedit's default)", Utf16Mark + utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n"),
     Utf16Mark + utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n"), asUtf16},
    {"version 5, UTF-8", "Windows Registry Editor Version 5.00\r\n", "Windows Registry Editor Version 5.00\r\n",
     asBytes},
    {"version 5, UTF-8 with a byte-order mark, LF line ends", Utf8Mark + "Windows Registry Editor Version 5.00\n",
     Utf8Mark + "Windows Registry Editor Version 5.00\n", asLfBytes},
};

// Tests either put a file at hivePath_ or leave it missing, then use the platform calls, flush and
// compare the file's bytes. The mirror is read at the first registry call and then kept, so a test
// that changes the file after that calls startNewProcess to have it read again.
class RegistryMirrorTest : public MirrorFileTest {
protected:
    // A fresh mirror of that form: none at all, or a file with only its header.
    void startMirrorIn(const MirrorForm& form) const
    {
        // Removes the whole folder and not just the file, so nothing of the form tested before is
        // left, and a new mirror also has to get its folder made by the save.
        fs::remove_all(hivePath_.parent_path());
        if (form.header.empty()) {
            // There is no file to load here. The new process only drops what the registry
            // functions still hold from the form before.
            ScratchRegistry::startNewProcess();
        } else {
            loadMirror(form.header);
        }
    }
};

TEST_F(RegistryMirrorTest, WritesRegeditText)
{
    // One call creates five keys. Each gets a section of its own in the file, parents first, even
    // the four that hold no value.
    auto key = platform::registryCreateKey("Software\\NORVAK\\Gembroke\\Gembroke.ini\\setting");
    ASSERT_TRUE(key);
    // Has both characters that a quoted text must escape: the file shows the backslash doubled and
    // each quote with a backslash before it.
    const std::string path = "C:\\rec \"x\"";
    ASSERT_EQ(platform::registrySetString(*key, "nFirstRunn", "1", 1), RegResult::Success);
    // The size passed is the text's length without its closing NUL. Queries give the value back
    // with the NUL, as the \0 in the expected strings of other tests shows.
    ASSERT_EQ(platform::registrySetString(*key, "RecPath01", path.c_str(), static_cast<std::uint32_t>(path.size())),
              RegResult::Success);
    // The empty name is the key's default value, which the file writes as @ without quotes.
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
    // Only the owner may read or write the mirror.
    EXPECT_EQ(permissionsOf(hivePath_), 0600u);
}

TEST_F(RegistryMirrorTest, NothingWrittenWithoutChanges)
{
    // Opening a key for reading must not create it. If it did, the flush below would have a change
    // to save and would make a file.
    EXPECT_FALSE(platform::registryOpenKey("SOFTWARE", RegAccess::Read));
    EXPECT_TRUE(platform::registryProblem().empty());
    EXPECT_TRUE(platform::registryFlush());
    EXPECT_FALSE(fs::exists(hivePath_));
}

TEST_F(RegistryMirrorTest, KeysAndNamesMatchWithoutCaseAndKeepTheirSpelling)
{
    // This first spelling is the one that the file has to keep, whatever case later calls use.
    auto created = platform::registryCreateKey("Software\\Norvak\\Deep\\Er");
    ASSERT_TRUE(created);
    EXPECT_TRUE(platform::registryOpenKey("SOFTWARE\\NORVAK", RegAccess::Read)) << "parents are created";
    EXPECT_FALSE(platform::registryOpenKey("SOFTWARE\\NORVAK\\Other", RegAccess::Read));
    EXPECT_FALSE(platform::registryCreateKey("SOFTWARE\\\\x")) << "an empty key name";

    auto key = platform::registryOpenKey("software\\norvak\\deep\\er", RegAccess::All);
    ASSERT_TRUE(key);
    ASSERT_EQ(platform::registrySetString(*key, "Value", "1", 1), RegResult::Success);
    // The same value under another case: it replaces the data and adds no second value. The file
    // therefore shows one line, with the first spelling of the name and the second text.
    ASSERT_EQ(platform::registrySetString(*key, "VALUE", "2", 1), RegResult::Success);
    // The length is given because a std::string made from the literal alone would stop at the NUL
    // and lose the byte being checked.
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\NORVAK\\DEEP\\ER", "value"), std::string("2\0", 2));
    ASSERT_TRUE(platform::registryFlush());

    const std::string text = readFile(hivePath_);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Norvak\\Deep\\Er]\r\n\"Value\"=\"2\"\r\n\r\n"),
              std::string::npos)
        << text;
}

TEST_F(RegistryMirrorTest, AwkwardValuesSurviveSaveAndLoadInEveryForm)
{
    const char* subKey = "SOFTWARE\\Awkward";
    // Each form goes through the whole cycle: fresh mirror, set, flush, check the bytes, load as a
    // new process, compare the values, then save again.
    for (const MirrorForm& form : MirrorForms) {
        SCOPED_TRACE(form.what);
        startMirrorIn(form);
        {
            // The inner scope closes the key before startNewProcess drops the mirror it belongs
            // to.
            auto key = platform::registryCreateKey(subKey);
            ASSERT_TRUE(key);
            for (const AwkwardValue& value : AwkwardValues) {
                ASSERT_EQ(platform::registrySetString(*key, value.name.c_str(), value.text.c_str(),
                                                      static_cast<std::uint32_t>(value.text.size())),
                          RegResult::Success);
            }
            ASSERT_TRUE(platform::registryFlush());
        }
        // Kept to the end of the loop, where the second save is compared with it.
        const std::string text = readFile(hivePath_);
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // searching the file.
        EXPECT_EQ(text.rfind(form.start, 0), 0u) << "saved in the form it was read in";
        EXPECT_NE(text.find(form.line("\"plain\"=\"value 1\"\r\n")), std::string::npos)
            << "ordinary values stay readable";
        // A quoted text is read back with a closing NUL, so a value without data cannot be written
        // that way. It takes the hex form of type 1, a string, with nothing after the colon.
        EXPECT_NE(text.find(form.line("\"empty\"=hex(1):\r\n")), std::string::npos) << "no data bytes at all";
        if (form.header.empty()) {
            // A line break inside the text moves the value to hex form. In REGEDIT4 that is one
            // byte per character and one for the NUL: 0a is the line break, and the last 00 the
            // end.
            EXPECT_NE(text.find("\"lf\"=hex(1):6c,69,6e,65,0a,62,72,65,61,6b,00\r\n"), std::string::npos) << text;
            std::istringstream lines(text);
            // getline removes the LF and leaves the CR, so 81 stands for 80 visible columns.
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 81u) << line;
        } else {
            // Version 5 text is Unicode: string data in hex form is UTF-16,
            // and the single-byte texts are Windows-1252 (0x80 is the euro).
            EXPECT_NE(text.find(form.line("\"lf\"=hex(1):6c,00,69,00,6e,00,65,00,0a,00,62,00,72,00,65,00,61,00,6b,00,"
                                          "00,00\r\n")),
                      std::string::npos);
            // asUtf16 can widen only ASCII, so this line exists twice: as a UTF-16 literal, and
            // below as the same characters in UTF-8. The function pointer tells which of the two
            // the form needs. The euro sign, byte 0x80 in the program, is 20AC in one and e2 82 ac
            // in the other.
            const std::u16string highBytes = u"\"h\u00e4gh\"=\"\u00e4\u00f6\u00fc\u20ac\u00ff\"\r\n";
            const std::string highLine =
                form.line == asUtf16
                    ? utf16le(highBytes)
                    : form.line("\"h\xc3\xa4gh\"=\"\xc3\xa4\xc3\xb6\xc3\xbc\xe2\x82\xac\xc3\xbf\"\r\n");
            EXPECT_NE(text.find(highLine), std::string::npos);
        }

        // From here on, values can come only from the file. Without this step the queries could be
        // answered from memory and would prove nothing about the save.
        ScratchRegistry::startNewProcess();
        ASSERT_EQ(platform::registryProblem(), "");
        for (const AwkwardValue& value : AwkwardValues) {
            SCOPED_TRACE(value.what);
            // Text of any length comes back with its NUL, but an empty one comes back as no bytes
            // at all, not as a single NUL.
            const std::string stored = value.text.empty() ? "" : value.text + '\0';
            EXPECT_EQ(queryRegistryValue("software\\awkward", value.name.c_str()), stored);
        }
        // Saved again unchanged, it gives the same bytes.
        ASSERT_TRUE(platform::registryCreateKey("SOFTWARE\\Another"));
        // The new key is a sibling of the file's last key and lands after it, so the old text must
        // be a prefix of the new one. A value that is written differently after a load would show
        // up here.
        ASSERT_TRUE(platform::registryFlush());
        EXPECT_TRUE(readFile(hivePath_).starts_with(text)) << "an added key changes nothing before it";
    }
}

// The same values through the store: what a writer stores, a reader in the
// next process gets back as the same text.
class TextWriter : public ConfigWriter {
public:
    // Takes nothing from the record. The values get in through the writeString calls that a test
    // makes before save, so a test decides alone what is stored.
    int write(ConfigData*) override { return 1; }
};

class TextReader : public ConfigReader {
public:
    // Takes nothing into the record. After load, a test asks for values itself with readString.
    int read(ConfigData*) override { return 1; }
};

// Returns void because the ASSERT macros need that. A failed one leaves only this function, so the
// calling loop still goes on to the next form.
void checkAwkwardValuesThroughTheStore()
{
    auto record = std::make_unique<ConfigData>();
    TextWriter writer;
    for (const AwkwardValue& value : AwkwardValues) {
        ASSERT_TRUE(writer.writeString("Awkward", value.name.c_str(), value.text.c_str()));
    }
    // What save prints does not matter here. It is captured and dropped.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writer.save(record.get()));
    testing::internal::GetCapturedStdout();

    ScratchRegistry::startNewProcess();
    TextReader reader;
    ASSERT_TRUE(reader.load(record.get()));
    for (const AwkwardValue& value : AwkwardValues) {
        SCOPED_TRACE(value.what);
        // The buffer is longer than the capacity passed, so the NUL written at buffer[placed]
        // below stays inside it even when all 512 characters are filled.
        std::vector<char> buffer(600, '#');
        const std::size_t capacity = 512;
        const std::size_t placed = reader.readString("Awkward", value.name.c_str(), "default", buffer.data(), capacity);
        ASSERT_LE(placed, capacity);
        buffer[placed] = '\0';
        // The count leaves out the NUL. An empty text must give 0 and not 7, the length of
        // "default": a stored empty value is still a value.
        EXPECT_EQ(placed, value.text.size());
        EXPECT_EQ(std::string(buffer.data(), placed), value.text);

        // A capacity of the text's own length (the NUL no longer fits) and
        // one below it (the text is cut).
        if (!value.text.empty()) {
            // With "value 1", 7 characters, a capacity of 7 gives all 7 and a capacity of 6 gives
            // "value " and 6. As no NUL is promised in either case, the comparisons take the
            // length from the text and not from the buffer. The empty text is left out, since a
            // size of 0 less 1 would wrap around.
            EXPECT_EQ(reader.readString("Awkward", value.name.c_str(), "default", buffer.data(), value.text.size()),
                      value.text.size());
            EXPECT_EQ(std::string(buffer.data(), value.text.size()), value.text);
            EXPECT_EQ(reader.readString("Awkward", value.name.c_str(), "default", buffer.data(), value.text.size() - 1),
                      value.text.size() - 1);
            EXPECT_EQ(std::string(buffer.data(), value.text.size() - 1), value.text.substr(0, value.text.size() - 1));
        }
    }
}

TEST_F(RegistryMirrorTest, AwkwardValuesSurviveTheStore)
{
    for (const MirrorForm& form : MirrorForms) {
        SCOPED_TRACE(form.what);
        startMirrorIn(form);
        checkAwkwardValuesThroughTheStore();
    }
}

// A file that regedit could have written, with what regedit writes and the
// store never does: continuation lines, dword and hex values of other types,
// comments, LF line ends, a key listed twice. A save keeps all of it as it
// was and adds the new key after a blank line, with the file's line end.
TEST_F(RegistryMirrorTest, ReadsRegeditFilesAndKeepsWhatItDoesNotUse)
{
    fs::create_directories(hivePath_.parent_path());
    // Written before the first registry call of the test, so that call reads this file and no new
    // process is needed.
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
    // A dword comes back as its four bytes, lowest first: 0000002a gives 2a 00 00 00.
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\Other", "Count"), std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\Other", "Blob"), "\x01\x02\x03");
    // Data of type 2 is returned as the bytes in the file, the variable not expanded and the NUL
    // included.
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\Other", "Expand"), std::string("%A%\0", 4));
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\Other", ""), std::string("unnamed\0", 8));
    // This value stands under the second listing of the key, in lower case and with blanks around
    // the equals sign. Both listings must be read as one key.
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\Other", "Text"), std::string("t\0", 2));

    auto key = platform::registryCreateKey("SOFTWARE\\Mine");
    // This is the only change, so the expected text below is the input plus one blank line and one
    // section. The parent SOFTWARE gets no section: the file never listed it, and its existence
    // follows from the key below it.
    ASSERT_EQ(platform::registrySetString(*key, "v", "1", 1), RegResult::Success);
    ASSERT_TRUE(platform::registryFlush());
    EXPECT_EQ(readFile(hivePath_),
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
              "\"Text\"  =  \"t\"\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Mine]\n"
              "\"v\"=\"1\"\n"
              "\n");
}

// What Wine's "regedit /E" writes (UTF-16, \n and \r escapes, string types in
// hex form as UTF-16), and characters that Windows-1252 lacks: the program
// sees them as the A functions show them, and the file keeps them.
TEST_F(RegistryMirrorTest, ReadsVersion5ExportsAndKeepsWhatItDoesNotUse)
{
    fs::create_directories(hivePath_.parent_path());
    // Holds characters of three kinds: some that Windows-1252 has, one that it lacks, and one
    // outside the first 65536, which takes two UTF-16 units. Type 2 and type 7 data are hex lists
    // of UTF-16 units, lowest byte first, so a9,03 is U+03A9.
    const std::string before = Utf16Mark + utf16le(
                                               u"Windows Registry Editor Version 5.00\r\n"
                                               u"\r\n"
                                               u"[HKEY_CURRENT_USER\\Software\\K\u00e4se]\r\n"
                                               u"@=\"\u20ac 5\"\r\n"
                                               u"\"Lines\"=\"a\\r\\nb\\n\\\\n\"\r\n"
                                               u"\"Greek\"=\"\u03a9 \U0001F600 \u00ff\"\r\n"
                                               u"\"Expand\"=hex(2):25,00,41,00,25,00,a9,03,00,00\r\n"
                                               u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                                               u"\"Count\"=dword:0000002a\r\n"
                                               u"\r\n");
    writeFile(hivePath_, before);
    ASSERT_EQ(platform::registryProblem(), "");
    // The program passes names in Windows-1252, where byte e4 is the letter that the file holds as
    // U+00E4.
    const char* key = "Software\\K\xe4se";
    EXPECT_EQ(queryRegistryValue(key, ""), std::string("\x80 5\0", 4));
    // The escapes \r and \n become single characters, while \\n is a backslash followed by the
    // letter n. With the closing NUL that makes 8 bytes.
    EXPECT_EQ(queryRegistryValue(key, "Lines"), std::string("a\r\nb\n\\n\0", 8));
    EXPECT_EQ(queryRegistryValue(key, "Greek"), std::string("? ? \xff\0", 6)) << "a surrogate pair is one character";
    EXPECT_EQ(queryRegistryValue(key, "Expand"), std::string("%A%?\0", 5));
    // Ten bytes of UTF-16 become five single bytes. The NULs between the texts and the one that
    // ends the list all stay.
    EXPECT_EQ(queryRegistryValue(key, "Multi"), std::string("a\0b\0\0", 5));
    EXPECT_EQ(queryRegistryValue(key, "Count"), std::string("\x2a\0\0\0", 4)) << "numbers are not texts";
    EXPECT_EQ(queryRegistryValue("SOFTWARE\\K\xe4SE", "count"), std::string("\x2a\0\0\0", 4)) << "any case";

    auto written = platform::registryCreateKey(key);
    ASSERT_TRUE(written);
    // Both bytes lie in the range where Windows-1252 differs from Latin-1: 80 must be written as
    // U+20AC and 9f as U+0178.
    ASSERT_EQ(platform::registrySetString(*written, "N\xe4me", "\x80\x9f", 2), RegResult::Success);
    ASSERT_TRUE(platform::registryFlush());
    // The new value comes after the key's last value and before the blank line. The other lines
    // must be the original text: had they been rebuilt from what the program sees, the Greek value
    // would be saved as question marks.
    EXPECT_EQ(readFile(hivePath_), Utf16Mark + utf16le(u"Windows Registry Editor Version 5.00\r\n"
                                                       u"\r\n"
                                                       u"[HKEY_CURRENT_USER\\Software\\K\u00e4se]\r\n"
                                                       u"@=\"\u20ac 5\"\r\n"
                                                       u"\"Lines\"=\"a\\r\\nb\\n\\\\n\"\r\n"
                                                       u"\"Greek\"=\"\u03a9 \U0001F600 \u00ff\"\r\n"
                                                       u"\"Expand\"=hex(2):25,00,41,00,25,00,a9,03,00,00\r\n"
                                                       u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                                                       u"\"Count\"=dword:0000002a\r\n"
                                                       u"\"N\u00e4me\"=\"\u20ac\u0178\"\r\n"
                                                       u"\r\n"));
}

// Windows-1252 as MultiByteToWideChar and WideCharToMultiByte use it.
TEST(RegistryTextEncoding, Windows1252BothWays)
{
    // Starts at 1, so the NUL is the one byte value left out.
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte) everyByte.push_back(static_cast<char>(byte));
    EXPECT_EQ(platform::posix::utf16ToAnsi(platform::posix::ansiToUtf16(everyByte)), everyByte);
    // The way through UTF-8 must meet the direct one, since a value can reach a version 5 file by
    // either encoding.
    EXPECT_EQ(platform::posix::utf8ToUtf16(platform::posix::ansiToUtf8(everyByte)),
              platform::posix::ansiToUtf16(everyByte));

    // Includes 81 and 8d, to which Windows-1252 gives no character. They map to the control
    // characters of the same number, so each byte still has a way back.
    struct {
        char byte;
        std::u16string character;
    } const mapped[] = {
        {'A', u"A"},         {'\x80', u"\u20ac"}, {'\x81', u"\u0081"}, {'\x8a', u"\u0160"}, {'\x8d', u"\u008d"},
        {'\x9f', u"\u0178"}, {'\xa0', u"\u00a0"}, {'\xe4', u"\u00e4"}, {'\xff', u"\u00ff"},
    };
    for (const auto& test : mapped) {
        // The cast through unsigned char makes the trace show 128 for byte 80, where a signed char
        // would show -128.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(test.byte)));
        EXPECT_EQ(platform::posix::ansiToUtf16(std::string(1, test.byte)), utf16le(test.character));
        EXPECT_EQ(platform::posix::utf16ToAnsi(utf16le(test.character)), std::string(1, test.byte));
    }
    // 0x80 to 0x9F, the range where Windows-1252 is not Latin-1, whole: the
    // round trip above would not notice two of its characters swapped.
    std::string differsFromLatin1;
    for (int byte = 0x80; byte < 0xA0; ++byte) differsFromLatin1.push_back(static_cast<char>(byte));
    EXPECT_EQ(
        platform::posix::ansiToUtf16(differsFromLatin1),
        utf16le(u"\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f"
                u"\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178"));
    // The first four question marks stand for U+0080, U+0100, U+03A9 and the surrogate pair, which
    // counts as one character. The fifth and the last are the lone surrogates. U+0080 is lost
    // because byte 80 is the euro sign, and U+0100 is not replaced by a similar letter.
    EXPECT_EQ(platform::posix::utf16ToAnsi(utf16le(u"\u0080\u0100\u03a9\U0001F600\xd800x\xdc00")), "?????x?")
        << "missing characters and lone surrogates become '?'";
    // A lone surrogate takes the three-byte pattern ed a0 80, so that a save can give it back. The
    // literals are split before the b because b is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(platform::posix::utf16ToUtf8(utf16le(u"a\xd800"
                                                   u"b")),
              "a\xed\xa0\x80"
              "b")
        << "kept, not dropped";
    EXPECT_EQ(platform::posix::utf8ToUtf16("a\xed\xa0\x80"
                                           "b"),
              utf16le(u"a\xd800"
                      u"b"));
    // In order: a lead byte with nothing after it, NUL in two bytes where one is enough, a code
    // above U+10FFFF, and a three-byte character cut after its second byte.
    for (const char* bad : {"\xe4", "\xc0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        EXPECT_FALSE(platform::posix::utf8ToUtf16(bad)) << bad;
        EXPECT_FALSE(platform::posix::isStrictUtf8(bad)) << bad;
    }
    // The strict check refuses the encoded surrogate that utf8ToUtf16 accepts above. The two must
    // stay different: one lets odd UTF-16 text pass through UTF-8 and back, the other judges a
    // file that claims to be UTF-8.
    EXPECT_FALSE(platform::posix::isStrictUtf8("\xed\xa0\x80"));
    EXPECT_TRUE(platform::posix::isStrictUtf8("\xe2\x82\xac \xf0\x9f\x98\x80"));
}

// What a save writes, pinned byte for byte (tests/fixtures/registry-saves
// holds each file as the program has always saved it): a value set, a value
// added and a key added in every form, in files the program wrote itself,
// where everything it did not touch must come back unchanged, and in files
// written by hand, which a save writes in its own way.
struct SaveEdit {
    // Found without regard to case, and created with its parents if the file has no such key.
    const char* key;
    const char* name;  // null: the key is only created
    std::string text;  // single-byte, Windows-1252
};

// One run of the save test: the file is put in place, the edits are made in order, and the result
// of a single flush is compared with the stored file.
struct SaveCase {
    const char* what;
    const char* saved;  // in tests/fixtures/registry-saves
    std::string file;   // before the save
    std::vector<SaveEdit> edits;
};

// Without a header, so that a row can put its own in front. Blob shows where hex data wraps: its
// start takes 11 columns and 22 bytes take 66 more, which with the backslash makes 78. One more
// byte would make 81, past the 80 columns of a line.
const std::string ProgramsOwnKeys =
    "[HKEY_CURRENT_USER\\Software]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak]\r\n"
    "\"a\"=\"1\"\r\n"
    "\"quo\\\"te\"=\"C:\\\\dir \\\"x\\\"\"\r\n"
    "@=\"unnamed\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20\r\n"
    "\"Expand\"=hex(2):25,41,25,00\r\n"
    "\"lf\"=hex(1):6c,0a,00\r\n"
    "\"empty\"=hex(1):\r\n"
    "\"tab\"=\"a\tb\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\Setting]\r\n"
    "\"x\"=\"old\"\r\n"
    "\"y\"=\"keep\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\Other]\r\n"
    "\"z\"=\"\xe4\x80\"\r\n"
    "\r\n";

// Blanks, comments, escapes for line breaks, an empty name, a name given
// twice, a key listed twice and a parent listed after its child, upper-case
// and short dwords, hex data that fits the string form, LF and CR line ends.
const std::string HandWrittenKeys =
    "\n"
    "; a comment\n"
    "[hkey_current_user\\software\\norvak\\setting]\n"
    "  \"x\" = \"old\"  \n"
    "\"Lines\"=\"a\\nb\\r\"\n"
    "\"Up\"=dword:ABCDEF01\n"
    "\"short\"=dword:1\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03\n"
    "\"\"=\"empty name\"\n"
    "\"dup\"=\"1\"\n"
    "\"DUP\"=\"2\"\n"
    "\"asText\"=hex(1):61,62,00\n"
    "\"Wide\"=hex(1):61,00,62,00,00,00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\Setting]\r\n"
    "\"later\"=\"listed twice\"\r\n"
    "\"x\"=\"again\"\r\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Norvak]\r\n"
    "\"parent\"=\"listed after its child\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\Tail]\r"
    "\"cr\"=\"only\"\r";

// Ends with the blank line that follows the header, so keys can be joined to it directly.
const std::u16string Version5Header = u"Windows Registry Editor Version 5.00\r\n\r\n";

// The same keys in UTF-16 and in UTF-8.
const std::u16string UnicodeKeys =
    u"[HKEY_CURRENT_USER\\Software\\K\u00e4se]\r\n"
    u"@=\"\u20ac 5\"\r\n"
    u"\"Lines\"=\"a\\r\\nb\"\r\n"
    u"\"Greek\"=\"\u03a9 \U0001F600 \u00ff\"\r\n"
    u"\"Expand\"=hex(2):25,00,41,00,25,00,a9,03,00,00\r\n"
    u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    u"\"Count\"=dword:0000002a\r\n"
    u"\"x\"=\"old\"\r\n"
    u"\"N\u00e4me\"=\"\u00e4\"\r\n"
    u"\r\n"
    u"[HKEY_CURRENT_USER\\Software\\K\u00e4se\\Sub]\r\n"
    u"\"keep\"=\"\u00e9t\u00e9\"\r\n"
    u"\"Text\"=hex(1):61,00,00,00\r\n"
    u"\"Bin\"=hex:61,00,00,00\r\n"
    u"\r\n";
// Must be changed together with UnicodeKeys. Only the quoted texts and key names differ in their
// bytes. The hex data is the same in both, because in version 5 string data in hex form is UTF-16
// even when the file itself is UTF-8.
const std::string UnicodeKeysUtf8 =
    "[HKEY_CURRENT_USER\\Software\\K\xc3\xa4se]\r\n"
    "@=\"\xe2\x82\xac 5\"\r\n"
    "\"Lines\"=\"a\\r\\nb\"\r\n"
    "\"Greek\"=\"\xce\xa9 \xf0\x9f\x98\x80 \xc3\xbf\"\r\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,a9,03,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"x\"=\"old\"\r\n"
    "\"N\xc3\xa4me\"=\"\xc3\xa4\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\K\xc3\xa4se\\Sub]\r\n"
    "\"keep\"=\"\xc3\xa9t\xc3\xa9\"\r\n"
    "\"Text\"=hex(1):61,00,00,00\r\n"
    "\"Bin\"=hex:61,00,00,00\r\n"
    "\r\n";
const std::string Version5HeaderUtf8 = "Windows Registry Editor Version 5.00\r\n\r\n";

// One edit of each kind: a value that exists, a new value in a key that exists, and a new key. The
// blank after \xe4 also ends the escape, as the a of "added" is a hex digit.
const std::vector<SaveEdit> SingleByteEdits = {
    {"Software\\Norvak\\Setting", "x", "new"},
    {"Software\\Norvak\\Setting", "Added", "\xe4 added"},
    {"Software\\Norvak\\New", "v", "1"},
};
// The names differ in case from those in the file, once in a plain letter and once in an umlaut
// (c4 against e4), so both edits must change an existing value and not add one. The last edit
// creates two keys, Added and Below, and no value.
const std::vector<SaveEdit> UnicodeEdits = {
    {"Software\\K\xe4se", "X", "new \x80"},
    {"Software\\K\xe4se", "n\xc4me", "\xe9"},
    {"Software\\Added\\Below", nullptr, ""},
};

// The keys written by hand begin with a line end of their own, so "REGEDIT4" is joined to them
// without one and the header line ends in LF. In the row with lone surrogates the key is asked for
// as "S?", the way the program sees its name, and this must find the existing key and not create
// another.
const std::vector<SaveCase> SaveCases = {
    {"REGEDIT4 as the program writes it, a value set", "regedit4-value-set.reg", "REGEDIT4\r\n\r\n" + ProgramsOwnKeys,
     SingleByteEdits},
    {"REGEDIT4 as the program writes it, only a key added",
     "regedit4-key-added.reg",
     "REGEDIT4\r\n\r\n" + ProgramsOwnKeys,
     {{"Software\\Norvak\\Setting\\Deeper", nullptr, ""}}},
    {"REGEDIT4 written by hand", "regedit4-by-hand.reg", "REGEDIT4" + HandWrittenKeys, SingleByteEdits},
    {"REGEDIT4 after a UTF-8 mark", "regedit4-after-mark.reg", Utf8Mark + "REGEDIT4\r\n\r\n" + ProgramsOwnKeys,
     SingleByteEdits},
    {"version 5 in UTF-16", "version5-utf16.reg", Utf16Mark + utf16le(Version5Header + UnicodeKeys), UnicodeEdits},
    {"version 5 in UTF-16 with lone surrogates",
     "version5-utf16-lone-surrogates.reg",
     Utf16Mark + utf16le(Version5Header + u"[HKEY_CURRENT_USER\\S\xdc00]\r\n\"a\xd800\"=\"\xdc00\xd800 x\"\r\n"
                                          u"\"b\"=\"c\"\r\n\r\n"),
     {{"S?", "b", "d"}}},
    {"version 5 in UTF-8", "version5-utf8.reg", Version5HeaderUtf8 + UnicodeKeysUtf8, UnicodeEdits},
    {"version 5 in UTF-8 with a mark, LF line ends",
     "version5-utf8-mark-lf.reg",
     Utf8Mark + Version5HeaderUtf8 + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\n",
     {{"A", "x", "2"}}},
    {"version 5 in UTF-8, written by hand", "version5-utf8-by-hand.reg", Version5HeaderUtf8 + HandWrittenKeys,
     SingleByteEdits},
};

TEST_F(RegistryMirrorTest, SavesGiveTheBytesTheyAlwaysGave)
{
    const fs::path saves = fs::path(GEMBROKE_FIXTURES_DIR) / "registry-saves";
    fs::create_directories(hivePath_.parent_path());
    for (const SaveCase& test : SaveCases) {
        SCOPED_TRACE(test.what);
        writeFile(hivePath_, test.file);
        // Needed after each new file: the mirror of the case before is still loaded, and the
        // registry functions would go on working with it.
        ScratchRegistry::startNewProcess();
        ASSERT_EQ(platform::registryProblem(), "");
        for (const SaveEdit& edit : test.edits) {
            // Creating a key that exists opens it, so edits of old keys and new ones need no
            // separate path.
            auto key = platform::registryCreateKey(edit.key);
            ASSERT_TRUE(key) << edit.key;
            if (edit.name != nullptr) {
                ASSERT_EQ(platform::registrySetString(*key, edit.name, edit.text.c_str(),
                                                      static_cast<std::uint32_t>(edit.text.size())),
                          RegResult::Success);
            }
        }
        ASSERT_TRUE(platform::registryFlush());
        // The stored files are the reference. A difference means that the saved format has
        // changed, even if the file would still load with the same values.
        EXPECT_EQ(readFile(hivePath_), readFile(saves / test.saved));
    }
}

// Comments, blank lines and line ends a save must keep, in every form and
// with either line end: in a key nobody uses, in the key the program changes
// (its comment stays where it stood) and before the next key (it stays with
// that key when a key is added above it). "\n" below is the file's line end.
const std::string CommentedKeys =
    "\n"
    "; exported for the tests\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "; a comment in a key nobody uses\n"
    "\"keep\"=\"1\"\n"
    ";\"disabled\"=\"0\"\n"
    "   ; an indented comment\n"
    "\"more\"=dword:00000002\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\Setting]\n"
    "\"x\"=\"old\"\n"
    "; a comment in the key the program changes\n"
    "\"y\"=\"keep\"\n"
    "\n"
    "; the next key's comment\n"
    "[HKEY_CURRENT_USER\\Software\\Zeta]\n"
    "\"z\"=\"1\"\n";
// Differs from the text above in three places: x has its new text on its old line, Added follows
// the last value of its key, and New stands between Setting and the comment of Zeta. Software and
// Norvak get no sections, since the file knows them only as parents. The end stays without a blank
// line, as it was.
const std::string CommentedKeysSaved =
    "\n"
    "; exported for the tests\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "; a comment in a key nobody uses\n"
    "\"keep\"=\"1\"\n"
    ";\"disabled\"=\"0\"\n"
    "   ; an indented comment\n"
    "\"more\"=dword:00000002\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\Setting]\n"
    "\"x\"=\"new\"\n"
    "; a comment in the key the program changes\n"
    "\"y\"=\"keep\"\n"
    "\"Added\"=\"a\"\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Norvak\\New]\n"
    "\"v\"=\"1\"\n"
    "\n"
    "; the next key's comment\n"
    "[HKEY_CURRENT_USER\\Software\\Zeta]\n"
    "\"z\"=\"1\"\n";

TEST_F(RegistryMirrorTest, SavesKeepCommentsAndLineEndsInEveryForm)
{
    struct Form {
        const char* what;
        std::string mark;
        const char* header;
        bool utf16;
    };
    const Form forms[] = {
        {"REGEDIT4", "", "REGEDIT4", false},
        {"version 5 in UTF-16", Utf16Mark, "Windows Registry Editor Version 5.00", true},
        {"version 5 in UTF-8", "", "Windows Registry Editor Version 5.00", false},
        {"version 5 in UTF-8 with a mark", Utf8Mark, "Windows Registry Editor Version 5.00", false},
    };
    fs::create_directories(hivePath_.parent_path());
    for (const Form& form : forms) {
        // Each form is run with both line ends, eight files in all. The loop variable is a
        // std::string, so the literals can be compared and passed to replaceAll.
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::string(form.what) + (lineEnd == "\n" ? ", LF" : ", CRLF"));
            // Builds the bytes of a file from keys written with \n. The line ends are replaced
            // first, because after the widening a line feed is two bytes. The mark comes last, as
            // it is already in bytes. The input and the expected result both pass through here, so
            // they can differ only in their keys.
            const auto file = [&](const std::string& keys) {
                const std::string text = replaceAll(form.header + ("\n" + keys), "\n", lineEnd);
                return form.mark + (form.utf16 ? asUtf16(text) : text);
            };
            writeFile(hivePath_, file(CommentedKeys));
            ScratchRegistry::startNewProcess();
            ASSERT_EQ(platform::registryProblem(), "");
            auto setting = platform::registryCreateKey("Software\\Norvak\\Setting");
            auto added = platform::registryCreateKey("Software\\Norvak\\New");
            ASSERT_TRUE(setting && added);
            ASSERT_EQ(platform::registrySetString(*setting, "x", "new", 3), RegResult::Success);
            ASSERT_EQ(platform::registrySetString(*setting, "Added", "a", 1), RegResult::Success);
            ASSERT_EQ(platform::registrySetString(*added, "v", "1", 1), RegResult::Success);
            ASSERT_TRUE(platform::registryFlush());

            EXPECT_EQ(readFile(hivePath_), file(CommentedKeysSaved));
            // Loads the saved file once more, to show that it can be read and that a value
            // commented out is still no value.
            ScratchRegistry::startNewProcess();
            EXPECT_EQ(queryRegistryValue("Software\\Norvak\\Setting", "x"), std::string("new\0", 4));
            EXPECT_EQ(queryRegistryValue("Software\\Other", "disabled"), "<no value>");
        }
    }
}

// A version 5 UTF-16 file of several write pieces: its text goes out in
// pieces converted back to UTF-16 a part at a time, and none of them may
// split a character, lose a comment or move a line.
TEST_F(RegistryMirrorTest, LargeUtf16SaveKeepsEveryLineAcrossItsPieces)
{
    std::u16string keys;
    for (int number = 0; number < 4000; ++number) {
        const std::string digits = std::to_string(number);
        // Pads the number to four digits, so 7 becomes 0007. All keys are then equally long, and
        // their order in the file is also their order as text.
        const std::u16string n = std::u16string(4 - digits.size(), u'0') + std::u16string(digits.begin(), digits.end());
        // The block has characters of one, two, three and four bytes in UTF-8, and the last kind
        // is a surrogate pair in UTF-16. The comments, one of them before the key line and one
        // between two values, are there to be lost or moved if the pieces are joined wrongly.
        keys += u"; K\u00e4se " + n + u" \u20ac \U0001F600\r\n[HKEY_CURRENT_USER\\Software\\Big\\K" + n +
                u"]\r\n\"name\"=\"\u00e9t\u00e9 \u03a9 " + n +
                u"\"\r\n;\"old\"=\"\u00fc\"\r\n\"n\"=dword:0000002a\r\n\r\n";
    }
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string before = Utf16Mark + utf16le(header + keys);
    // A key takes 113 UTF-16 units, or 226 bytes, so 4000 keys make 904,000 bytes. In UTF-8 a key
    // takes 122 bytes, 488,000 in all, which is also more than one piece of 262,144.
    ASSERT_GT(before.size(), 512u * 1024u) << "more than the 256 KiB of a piece, decoded or not";
    loadMirror(before);
    ASSERT_EQ(platform::registryProblem(), "");
    {
        // A key in the middle of the file, so unchanged text has to be copied both before and
        // after the edit.
        auto key = platform::registryCreateKey("Software\\Big\\K2345");
        ASSERT_TRUE(key);
        ASSERT_EQ(platform::registrySetString(*key, "name", "\xe4 new", 5), RegResult::Success);
        ASSERT_EQ(platform::registrySetString(*key, "added", "\x80", 1), RegResult::Success);
    }
    ASSERT_TRUE(platform::registryFlush());

    // The expected text is the input with the same two edits made by hand.
    std::u16string expected = keys;
    const std::u16string line = u"\"name\"=\"\u00e9t\u00e9 \u03a9 2345\"\r\n";
    const std::size_t at = expected.find(line);
    ASSERT_NE(at, std::u16string::npos);
    expected.replace(at, line.size(), u"\"name\"=\"\u00e4 new\"\r\n");
    const std::u16string dword = u"\"n\"=dword:0000002a\r\n";
    // Every key has this same dword line, so the search starts at the changed line and finds the
    // one of key 2345. The position is still valid after the replacement, which began there.
    const std::size_t after = expected.find(dword, at) + dword.size();
    expected.insert(after, u"\"added\"=\"\u20ac\"\r\n");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, about 900 KB each,
    // when they differ.
    EXPECT_TRUE(readFile(hivePath_) == Utf16Mark + utf16le(header + expected)) << "not the same bytes";
}

struct DamagedHive {
    const char* what;
    std::string text;
    // Counted from 1, with the header and blank lines included, so that it matches what an editor
    // shows.
    std::size_t line;
    const char* reason;  // as the problem states it after "line N: "
};

// Counts the levels below the root: 2 gives [HKEY_CURRENT_USER\k\k]. The table uses 513, the first
// depth refused, and a later test uses 512, the last one read.
std::string keyLevelsDeep(std::size_t levels)
{
    std::string path = "[HKEY_CURRENT_USER";
    for (std::size_t level = 0; level < levels; ++level) path += "\\k";
    return path + "]\r\n";
}

// The table keeps only a pointer to this text, so the string has to be defined above it and must
// not change.
const std::string BadHexData = "the hex data is not a list of bytes like 6a,0d";
const std::string NotUtf8 = "the text is not UTF-8";

// Each row has one fault, and the line is where the reader must notice it. Hex data that continues
// past the end is reported at the line it stands on, and the odd byte of UTF-16 at the line it
// would begin. The encoded surrogate could be decoded, but a version 5 file must pass the strict
// check.
const std::vector<DamagedHive> DamagedHives = {
    {"REGEDIT4 in UTF-16", Utf16Mark + utf16le(u"REGEDIT4\r\n"), 1,
     "a REGEDIT4 file holds single-byte text, not UTF-16 (that is Windows Registry Editor Version 5.00)"},
    {"version 5 in UTF-16 with a damaged line",
     Utf16Mark + utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:0g\r\n"), 4,
     BadHexData.c_str()},
    {"version 5 in UTF-16 with an odd number of bytes",
     Utf16Mark + utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n") + "x", 4,
     "the UTF-16 text ends in half a character"},
    {"version 5 in UTF-8 with a byte that is not UTF-8",
     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"\xe4\"\r\n", 4, NotUtf8.c_str()},
    {"version 5 with an encoded surrogate",
     Utf8Mark + "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A]\r\n\"\xed\xa0\x80\"=\"\"\r\n", 3,
     NotUtf8.c_str()},
    {"a value before any key", "REGEDIT4\r\n\r\n\"a\"=\"b\"\r\n", 3, "a value comes before the first key"},
    {"a key outside HKEY_CURRENT_USER", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n", 2,
     "the key is not below HKEY_CURRENT_USER"},
    {"a key line without ]", "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\r\n", 2, "a key line must end with ']'"},
    {"an empty key name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\\\\B]\r\n", 2, "the key path has an empty key name"},
    {"a key 513 levels deep", "REGEDIT4\r\n" + keyLevelsDeep(513), 2,
     "the key path is deeper than the 512 levels the registry allows"},
    {"a key deletion", "REGEDIT4\r\n[-HKEY_CURRENT_USER\\A]\r\n", 2, "deleting keys is not supported here"},
    {"a value deletion", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=-\r\n", 3,
     "deleting values is not supported here"},
    {"an unclosed string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\r\n\"a\"=\"b\r\n", 4,
     "a quoted text has no closing quote"},
    {"an unclosed value name", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a=1\r\n", 3,
     "a quoted text has no closing quote"},
    {"an unknown escape", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"C:\\dir\"\r\n", 3,
     "a backslash in a quoted text must be followed by \\, \", n or r"},
    {"text after the string", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\" c\r\n", 3,
     "unexpected text after the closing quote"},
    {"a name without =", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\" \"b\"\r\n", 3,
     "expected '=' after the value name"},
    {"data of no known form", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=qword:1\r\n", 3,
     "the value is not a quoted text, dword: or hex:"},
    {"bad hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:0g\r\n", 3, BadHexData.c_str()},
    {"hex without its colon", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex 01\r\n", 3, "expected ':' after hex"},
    {"a hex type that is not hex", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex(x):01\r\n", 3,
     "hex(type) needs 1 to 8 hex digits as its type"},
    {"hex continued past the end", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=hex:01,\\\r\n", 3,
     "the hex data goes on past the end of the file"},
    {"bad dword", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=dword:123456789\r\n", 3,
     "a dword needs 1 to 8 hex digits"},
    {"a stray line", "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"a\"=\"b\"\r\nstray\r\n", 4, "expected a key or a value"},
};

TEST_F(RegistryMirrorTest, DamagedHiveIsReportedAndNeverOverwritten)
{
    fs::create_directories(hivePath_.parent_path());
    for (const DamagedHive& hive : DamagedHives) {
        SCOPED_TRACE(hive.what);
        writeFile(hivePath_, hive.text);
        ScratchRegistry::startNewProcess();

        const std::string problem = platform::registryProblem();
        EXPECT_NE(problem.find("'" + hivePath_.string() + "'"), std::string::npos) << problem;
        // Compares the whole end of the message, so a wrong line number or another reason fails
        // even when the file is refused as it should be.
        EXPECT_TRUE(problem.ends_with("' is damaged at line " + std::to_string(hive.line) + ": " + hive.reason))
            << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";

        // The empty path is HKEY_CURRENT_USER itself. Even this key, which needs no section in a
        // file, cannot be opened while the mirror is damaged.
        EXPECT_FALSE(platform::registryOpenKey("", RegAccess::Read));
        EXPECT_FALSE(platform::registryCreateKey("SOFTWARE\\x"));
        // Nothing was changed, yet the flush fails. With a sound mirror and no changes it
        // succeeds, so a caller can also learn of the damage here.
        EXPECT_FALSE(platform::registryFlush());
        EXPECT_EQ(readFile(hivePath_), hive.text);
    }
}

// Another program edits the mirror while the conversion runs: the save says
// so, in the words an INI file's refusal uses, and leaves their edit alone.
TEST_F(RegistryMirrorTest, MirrorChangedSinceItWasReadIsNotOverwritten)
{
    // This loads the mirror before the other program's edit below. The order matters: an edit made
    // before the load would simply be read.
    loadMirror("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n\r\n");
    auto key = platform::registryCreateKey("A");
    ASSERT_TRUE(key);
    ASSERT_EQ(platform::registrySetString(*key, "x", "2", 1), RegResult::Success);
    key.reset();

    const std::string theirs =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=\"1\"\r\n\"added\"=\"by another program\"\r\n\r\n";
    // Their edit leaves x as it was and adds a line, so the refusal must come from the file as a
    // whole having changed and not from a clash over one value.
    writeFile(hivePath_, theirs);
    const std::string refusal = "The registry mirror '" + hivePath_.string() +
                                "' was changed by another program during the conversion; nothing was written. "
                                "Run again.";
    const platform::Outcome flushed = platform::registryFlush();
    EXPECT_FALSE(flushed);
    EXPECT_EQ(flushed.why, refusal);
    // The refusal stays as the registry's problem after the flush has returned, so a later check
    // reports the same text.
    EXPECT_EQ(platform::registryProblem(), refusal) << "nothing read from the stale copy may be trusted";
    EXPECT_EQ(readFile(hivePath_), theirs);
}

// What a load through the store prints; the load must fail.
std::string outputOfAFailedLoad()
{
    auto record = std::make_unique<ConfigData>();
    TextReader reader;
    testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a value.
    // It also lets the next line run and end the capture if the load does succeed.
    EXPECT_FALSE(reader.load(record.get()));
    return testing::internal::GetCapturedStdout();
}

// A first line that is neither header: some other file, not a damaged one.
TEST_F(RegistryMirrorTest, FileWithoutEitherHeaderIsNotARegistryFile)
{
    fs::create_directories(hivePath_.parent_path());
    // An existing but empty file is refused, unlike a missing one, which counts as a new mirror.
    // The others come close to a header: a wrong version, a blank in front, a digit too few, or
    // the right text in UTF-16 that cannot be recognised without its mark.
    const std::string texts[] = {
        "",
        "[HKEY_CURRENT_USER\\A]\r\n",
        "REGEDIT5\r\n",
        "Windows Registry Editor Version 4.00\r\n",
        " REGEDIT4\r\n",
        Utf16Mark + utf16le(u"Windows Registry Editor Version 5.0\r\n"),
        utf16le(u"Windows Registry Editor Version 5.00\r\n"),  // UTF-16 without its mark
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        writeFile(hivePath_, text);
        ScratchRegistry::startNewProcess();
        // Compares all that was printed, so the message must appear once and with nothing else.
        EXPECT_EQ(outputOfAFailedLoad(),
                  "ERROR: The registry mirror '" + hivePath_.string() +
                      "' is not a registry file: its first line must be REGEDIT4 or Windows Registry Editor "
                      "Version 5.00\n");
        EXPECT_FALSE(platform::registryFlush());
        EXPECT_EQ(readFile(hivePath_), text);
    }
}

TEST_F(RegistryMirrorTest, DamagedHiveFailsLoadAndSave)
{
    fs::create_directories(hivePath_.parent_path());
    const std::string text = "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\r\n";
    writeFile(hivePath_, text);
    EXPECT_EQ(outputOfAFailedLoad(), "ERROR: The registry mirror '" + hivePath_.string() +
                                         "' is damaged at line 2: a key line must end with ']'\n");

    TextWriter writer;
    // The damage shows at the first value, before save is called. The save that follows must fail
    // as well and not report success with nothing stored.
    EXPECT_FALSE(writer.writeString("setting", "k", "v"));
    auto record = std::make_unique<ConfigData>();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.save(record.get()));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.rfind("ERROR: The registry mirror '", 0), 0u) << output;
    EXPECT_EQ(readFile(hivePath_), text);
}

// The deepest key the registry allows is read; one level more is damage (a
// row of the table above).
TEST_F(RegistryMirrorTest, KeyAtTheDepthLimitIsRead)
{
    // The limit itself is allowed, so a check that is off by one fails either here or in the row
    // with 513 levels.
    loadMirror("REGEDIT4\r\n" + keyLevelsDeep(512));
    EXPECT_EQ(platform::registryProblem(), "");
}

TEST_F(RegistryMirrorTest, UnreadableHiveIsAProblem)
{
    fs::create_directories(hivePath_);  // a folder where the file should be
    // Only the path is looked for, as the rest of the message is not fixed by this test.
    EXPECT_NE(platform::registryProblem().find(hivePath_.string()), std::string::npos);
    EXPECT_FALSE(platform::registryCreateKey("SOFTWARE"));
}

TEST_F(RegistryMirrorTest, DefaultPathFollowsXdgConfigHomeThenHome)
{
    // This folder is not created, so the first case also shows that a save makes the missing
    // folders above the file.
    const fs::path config = dir_ / "xdg";
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    // The variable names the mirror file directly, so it has to be unset before the default path
    // can be seen.
    ScopedVariable noOverride("GEMBROKE_REGISTRY", nullptr);
    struct {
        const char* xdgConfigHome;
        fs::path expected;
    } const cases[] = {
        {config.c_str(), config / "gembroke" / "HKEY_CURRENT_USER.reg"},
        {nullptr, home / ".config" / "gembroke" / "HKEY_CURRENT_USER.reg"},
        {"relative/ignored", home / ".config" / "gembroke" / "HKEY_CURRENT_USER.reg"},
    };
    // The pointer comes from home, which outlives the variable. The same holds for config in the
    // table above.
    ScopedVariable homeVariable("HOME", home.c_str());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.expected.string());
        // Set before startNewProcess, so that the path is worked out again with this case's value.
        // A relative path counts as not set, so the third case expects the folder below HOME.
        ScopedVariable xdg("XDG_CONFIG_HOME", test.xdgConfigHome);
        ScratchRegistry::startNewProcess();
        // Creates a key because a flush without changes would write no file.
        ASSERT_TRUE(platform::registryCreateKey("SOFTWARE\\x"));
        ASSERT_TRUE(platform::registryFlush());
        EXPECT_TRUE(fs::is_regular_file(test.expected));
        // The second and third cases expect the same path. A file left from one would let the
        // other pass without having written anything.
        fs::remove(test.expected);
    }
}

// The store's registry mirror below HKEY_CURRENT_USER, as regedit shows it.
TEST_F(RegistryMirrorTest, StoreKeepsSectionsBelowTheMirrorKey)
{
    TextWriter writer;
    // The value reaches the registry at this call: the flush below is made directly, without the
    // writer's save.
    ASSERT_TRUE(writer.writeString("Channel01", "chname", "Door"));
    ASSERT_TRUE(platform::registryFlush());
    // The value line must follow its section's key line at once, so the section is a key of its
    // own right below the store's root, and the entry is a value in it.
    EXPECT_NE(readFile(hivePath_).find("[HKEY_CURRENT_USER\\" + std::string(RegistryConfigRoot) +
                                       "\\Channel01]\r\n\"chname\"=\"Door\"\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace gembroke::test
