// The key tables as the readers and the writer use them: defaults of an empty
// store, narrowing and cutting on read, what 2.2 writes in which order and
// form, a write/read-back round trip, and a store that refuses values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "config/ConfigData.h"
#include "config/KeyTable.h"
#include "config/V20ConfigReader.h"
#include "config/V22ConfigReader.h"
#include "config/V22ConfigWriter.h"
#include "platform/Platform.h"
#include "support/RecordValues.h"
#include "support/TestSupport.h"

namespace gembroke {
namespace {

namespace fs = std::filesystem;
using test::fieldText;
using test::forEachRecordKey;
using test::TempDir;

// The tests address values by section, element and key name, and findKey() turns that name into
// the table row and repeat stored here, from which fieldText() reads the record. Reader tests
// write an INI file, read it into a record and compare the fields as text. Writer tests replace
// writeString(), the one call through which values leave the writer, to log or refuse them. The
// last tests go through save() and the real profile store, which keeps values in memory between
// calls, so they use separate file names.
struct Located {
    const KeyRow* row = nullptr;
    int index = 0;
};

// The row and repeat of a key as the store names it ("RecPath05" included).
Located findKey(SectionKind kind, std::string_view key)
{
    Located found;
    const auto search = [&](std::span<const KeyRow> rows) {
        // The callback gets the full name of each repeat, so "RecPath05" is compared as the store
        // spells it, and the repeat's index is kept for reading the field.
        forEachKey(rows, [&](const KeyRow& row, const char* name, int index) {
            if (name == key) found = {&row, index};
        });
    };
    search(kind == SectionKind::Setting ? settingKeys() : kind == SectionKind::Channel ? channelKeys() : emapKeys());
    // The two version numbers have their own table, so a setting key may have to be found there.
    if (kind == SectionKind::Setting) search(versionKeys());
    // A mistyped key in a test table ends the test with its name instead of dereferencing a null
    // row.
    if (found.row == nullptr) throw std::invalid_argument("no key " + std::string(key));
    return found;
}

// Numbers come back as decimal text, which lets one table of expected strings cover numeric and
// text fields alike.
std::string valueOf(const ConfigData& record, SectionKind kind, int element, std::string_view key)
{
    const Located at = findKey(kind, key);
    return fieldText(*at.row, record, element, at.index);
}

std::string withoutTrailingBlanks(std::string text)
{
    // For "ab  " the last other character is at 1, so erasing starts at 2. For an empty or
    // all-blank text the search gives npos, and npos + 1 wraps to 0, which erases everything.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string captured()
{
    // Text still waiting in the stdio buffer is pushed out first, so that it counts as captured.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class ConfigFileTest : public testing::Test {
protected:
    // A new file each time: the store keeps every file it has read in memory.
    fs::path newFile(const std::string& content)
    {
        // gtest builds a new fixture for each test, so the count restarts at 1; paths from
        // different tests differ by their temporary directory alone.
        const fs::path path = dir_ / ("Gembroke" + std::to_string(++files_) + ".ini");
        test::writeFile(path, content);
        return path;
    }

    // Takes the whole text of an INI file and sends it through a real file and the 2.2 reader. The
    // result check is non-fatal because gtest's fatal checks need a function returning void.
    std::unique_ptr<V22ConfigData> readIni(const std::string& content)
    {
        auto record = std::make_unique<V22ConfigData>();
        V22ConfigReader reader;
        reader.setFilePath(newFile(content).string());
        EXPECT_EQ(reader.read(record.get()), 1);
        return record;
    }

    TempDir dir_;
    int files_ = 0;
};

TEST_F(ConfigFileTest, EmptyFileGivesEveryDefaultOfTheTables)
{
    auto record = std::make_unique<V22ConfigData>();
    // Values left over from before the read must not survive it.
    test::fillRecord(*record, 7, test::TextLimit::FieldWidth);

    V22ConfigReader reader;
    reader.setFilePath(newFile("").string());
    ASSERT_EQ(reader.read(record.get()), 1);

    // The expected value comes from the same rows the reader uses, so this loop shows that
    // defaults are applied, not that the table holds the right ones; the hand-written list below
    // checks those.
    forEachRecordKey([&](SectionKind kind, int element, const KeyRow& row, const char* key, int index) {
        SCOPED_TRACE(sectionName(kind, element) + "/" + key);
        // The profile functions drop a default's trailing blanks (the switch default's).
        const std::string expected =
            row.type == FieldType::Text ? withoutTrailingBlanks(row.defaultText) : std::to_string(row.defaultInt);
        EXPECT_EQ(fieldText(row, *record, element, index), expected);
    });
    // The version numbers come from versionKeys() and are checked by hand here: a file without
    // them reads as 0.0.
    EXPECT_EQ(record->minorVersion, 0);
    EXPECT_EQ(record->majorVersion, 0);

    // The defaults the application documents, independently of the tables.
    const std::vector<std::tuple<SectionKind, int, const char*, std::string>> documented = {
        {SectionKind::Setting, 0, "nXWidthWnd", "1024"},
        {SectionKind::Setting, 0, "nYHeightWnd", "600"},
        {SectionKind::Setting, 0, "nChConfigNum", "0"},
        {SectionKind::Setting, 0, "nLanguageVersion", "1"},
        {SectionKind::Setting, 0, "bFccyuy2", "1"},
        {SectionKind::Setting, 0, "bWebServerLogin", "1"},
        {SectionKind::Setting, 0, "bRtspServerLogin", "1"},
        {SectionKind::Setting, 0, "bAutoDelRec", "1"},
        {SectionKind::Setting, 0, "nFirstRunn", "1"},
        {SectionKind::Setting, 0, "nStartMultiShow", "3"},
        {SectionKind::Setting, 0, "nWebServerPort", "80"},
        {SectionKind::Setting, 0, "nRtspServerPort", "554"},
        {SectionKind::Setting, 0, "nKeepRecDays", "15"},
        {SectionKind::Setting, 0, "RecPath12", ""},
        {SectionKind::Channel, 63, "netport", "80"},
        {SectionKind::Channel, 63, "rtspport", "554"},
        {SectionKind::Channel, 63, "vidsize", "1"},
        {SectionKind::Channel, 63, "vidfrnum", "24"},
        {SectionKind::Channel, 63, "enc_method", "1"},
        {SectionKind::Channel, 63, "aud_method", "4"},
        {SectionKind::Channel, 63, "bitrate", "768"},
        {SectionKind::Channel, 63, "audbitrate", "32"},
        {SectionKind::Channel, 63, "haveaudio", "1"},
        {SectionKind::Channel, 63, "softosd", "1"},
        {SectionKind::Channel, 63, "nSnapQulity", "8"},
        {SectionKind::Channel, 63, "switchrecgap", "3"},
        {SectionKind::Channel, 63, "nAutoPTZGap", "10"},
        {SectionKind::Channel, 63, "motsmart", "30"},
        {SectionKind::Channel, 63, "rectime", "15"},
        {SectionKind::Channel, 63, "snpGap", "10"},
        {SectionKind::Channel, 63, "smtp_port", "25"},
        {SectionKind::Channel, 63, "smtp_login", "1"},
        {SectionKind::Channel, 63, "ftp_port2", "21"},
        {SectionKind::Channel, 63, "ftp_login2", "1"},
        {SectionKind::Channel, 0, "videocolor", "0"},
        {SectionKind::Channel, 0, "sch_onoff", "0 0 0 0 0 0 0 0"},
        {SectionKind::Channel, 0, "snpweekday",
         std::string("0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 "
                     "0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 "
                     "0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0")},
        {SectionKind::Emap, 15, "picname", ""},
    };
    // Elements count from 0, so 63 is [Channel64] and 15 is [Emap16]; using the last ones shows
    // that the defaults reach the end of the arrays.
    for (const auto& [kind, element, key, expected] : documented) {
        SCOPED_TRACE(sectionName(kind, element) + "/" + key);
        EXPECT_EQ(valueOf(*record, kind, element, key), expected);
    }
}

TEST_F(ConfigFileTest, ValuesAreNarrowedToTheirFieldsAndTextsCutToTheirSize)
{
    const std::string a100(100, 'u');
    // Longer than the largest text tried here, LogUser, which keeps 8191 characters.
    const std::string a9000(9000, 'L');
    struct Case {
        std::string ini;
        SectionKind kind;
        // Counts from 0 while the section names in the file count from 1: [Channel01] is element
        // 0.
        int element;
        const char* key;
        std::string expected;
    };
    // Numbers wrap to the width of their field. In eight bits 300 becomes 44, 365 becomes 109, 256
    // becomes 0 and -1 becomes 255; in sixteen bits 70000 becomes 4464; netport is wide enough and
    // signed, so -1 stays. For the versions, 258 and -254 both end as 2. Texts lose their tail,
    // with one place in the field reserved for the NUL. The last case has its section but lacks
    // the key, which still gives the default.
    const std::vector<Case> cases = {
        {"[setting]\nnChConfigNum=300\n", SectionKind::Setting, 0, "nChConfigNum", "44"},
        {"[Channel01]\nwidth=70000\n", SectionKind::Channel, 0, "width", "4464"},
        {"[setting]\nnWebServerPort=70000\n", SectionKind::Setting, 0, "nWebServerPort", "4464"},
        {"[setting]\nnKeepRecDays=365\n", SectionKind::Setting, 0, "nKeepRecDays", "109"},
        {"[Channel02]\nrectime=300\n", SectionKind::Channel, 1, "rectime", "44"},
        {"[Channel02]\nprerectime=256\n", SectionKind::Channel, 1, "prerectime", "0"},
        {"[Channel64]\nsnpGap=65535\n", SectionKind::Channel, 63, "snpGap", "255"},
        {"[Channel03]\nstatus=-1\n", SectionKind::Channel, 2, "status", "255"},
        {"[Channel03]\nnetport=-1\n", SectionKind::Channel, 2, "netport", "-1"},
        {"[setting]\nminorVersion=258\nmajorVersion=-254\n", SectionKind::Setting, 0, "minorVersion", "2"},
        {"[setting]\nminorVersion=258\nmajorVersion=-254\n", SectionKind::Setting, 0, "majorVersion", "2"},
        {"[Channel01]\nusername=" + a100 + "\n", SectionKind::Channel, 0, "username", std::string(67, 'u')},
        {"[Channel01]\nchname=" + std::string(40, 'c') + "\n", SectionKind::Channel, 0, "chname", std::string(31, 'c')},
        {"[setting]\ndyndnsUser=" + a100 + "\n", SectionKind::Setting, 0, "dyndnsUser", std::string(30, 'u')},
        {"[Channel01]\nvideoname=" + a100 + a100 + "\n", SectionKind::Channel, 0, "videoname", std::string(117, 'u')},
        {"[Channel01]\nemail_subject=" + a100 + a100 + "\n", SectionKind::Channel, 0, "email_subject",
         std::string(127, 'u')},
        {"[setting]\nRecPath05=" + a100 + a100 + "\n", SectionKind::Setting, 0, "RecPath05", std::string(187, 'u')},
        {"[setting]\nLogUser=" + a9000 + "\n", SectionKind::Setting, 0, "LogUser", std::string(8191, 'L')},
        {"[Emap16]\npicdir=" + a100 + a100 + a100 + "\n", SectionKind::Emap, 15, "picdir", std::string(255, 'u')},
        // Present but empty is not missing.
        {"[Channel01]\nsch_onoff=\n", SectionKind::Channel, 0, "sch_onoff", ""},
        // Every section is read, whatever the channel count says.
        {"[setting]\nnChConfigNum=2\n[Channel64]\nchname=Last\n", SectionKind::Channel, 63, "chname", "Last"},
        {"[Channel05]\nchname=Gate\n", SectionKind::Channel, 4, "bitrate", "768"},
    };
    for (const Case& c : cases) {
        // The start of the content is enough to name a case; the LogUser one runs to more than
        // 9000 characters.
        SCOPED_TRACE(c.ini.substr(0, 60));
        const auto record = readIni(c.ini);
        EXPECT_EQ(valueOf(*record, c.kind, c.element, c.key), c.expected);
    }
}

// Sections and repeated keys are numbered from 1 in at least two digits, as
// "%02d" writes them; numbers beyond two digits keep all of theirs.
TEST(KeyTable, NamesCarryTheirNumberInAtLeastTwoDigits)
{
    // The number is the element plus one: 99 gives 100, which keeps three digits. For -2 the
    // result is -1, whose sign counts towards the two places, so no zero is added.
    const std::tuple<SectionKind, int, std::string> cases[] = {
        {SectionKind::Setting, 0, "setting"},     {SectionKind::Channel, 0, "Channel01"},
        {SectionKind::Channel, 8, "Channel09"},   {SectionKind::Channel, 9, "Channel10"},
        {SectionKind::Channel, 63, "Channel64"},  {SectionKind::Emap, 15, "Emap16"},
        {SectionKind::Channel, 99, "Channel100"}, {SectionKind::Emap, -2, "Emap-1"},
    };
    for (const auto& [kind, element, expected] : cases) EXPECT_EQ(sectionName(kind, element), expected);
}

TEST(ConfigRecord, EveryClassStartsWithTheListDelimiter)
{
    const char expected[] = {'\x7E', '\x60', '\x5E', '\x40', '\x25', '\x3B', '\x5F', '\x26', '\0'};
    // Base-class pointers let one loop check the base record and the three derived ones through
    // the same member.
    const std::vector<std::unique_ptr<ConfigData>> records = [] {
        std::vector<std::unique_ptr<ConfigData>> all;
        all.push_back(std::make_unique<ConfigData>());
        all.push_back(std::make_unique<V20ConfigData>());
        all.push_back(std::make_unique<V21ConfigData>());
        all.push_back(std::make_unique<V22ConfigData>());
        return all;
    }();
    for (const auto& record : records) {
        // Both strings are built with an explicit length, so the closing NUL is compared too; a
        // plain C string conversion would stop before it.
        EXPECT_EQ(std::string(record->listDelimiter, sizeof expected), std::string(expected, sizeof expected));
    }
}

// The registry mirror delivers up to the whole capacity with no NUL; an INI
// file never more than capacity-1, so only this path reaches the cut.
TEST(StoreText, ValueFillingTheWholeCapacityKeepsSizeMinusOneCharacters)
{
    const std::vector<std::tuple<SectionKind, const char*, std::size_t>> cases = {
        {SectionKind::Channel, "username", 67},   {SectionKind::Channel, "chname", 31},
        {SectionKind::Setting, "dyndnsUser", 30}, {SectionKind::Setting, "LogUser", 8191},
        {SectionKind::Setting, "RecPath12", 187}, {SectionKind::Emap, "devposy", 1019},
    };
    for (const auto& [kind, key, kept] : cases) {
        SCOPED_TRACE(key);
        const Located at = findKey(kind, key);
        // As long as the row's size and without a terminator of its own, so storeText() has to
        // give up the last character for the NUL: a field of 68 keeps 67.
        const std::string delivered(at.row->size, 'v');
        auto record = std::make_unique<V20ConfigData>();
        storeText(*at.row, *record, 1, at.index, delivered);
        EXPECT_EQ(fieldText(*at.row, *record, 1, at.index), std::string(kept, 'v'));
    }
}

// Records every value instead of storing it; refuses from call `refuseAt` on.
class RecordingWriter : public V22ConfigWriter {
public:
    // Owns copies, because the views passed to writeString() need not stay valid after the call.
    struct Write {
        std::string section, key, value;
    };

    // Calls count from 1, and 0 means that nothing is refused.
    explicit RecordingWriter(std::size_t refuseAt = 0) : refuseAt_(refuseAt) {}

    bool writeString(std::string_view section, std::string_view key, std::string_view value) override
    {
        // The value is logged before the decision, so a refused one is in the list too. With
        // refuseAt 2, the first call returns true, the second false, and the list then holds two
        // entries.
        writes.push_back({std::string(section), std::string(key), std::string(value)});
        return refuseAt_ == 0 || writes.size() < refuseAt_;
    }

    // Keeps write order and duplicates, so comparing the result with a list also catches a key
    // written twice or out of place.
    std::vector<std::string> keysOf(const std::string& section) const
    {
        std::vector<std::string> keys;
        for (const Write& w : writes) {
            if (w.section == section) keys.push_back(w.key);
        }
        return keys;
    }

    // The marker separates a key that was never written from one written with an empty text.
    std::string valueOf(const std::string& section, const std::string& key) const
    {
        for (const Write& w : writes) {
            if (w.section == section && w.key == key) return w.value;
        }
        return "<not written>";
    }

    // Adds a name when the section changes, not when it is new. A section that the writer left and
    // came back to would therefore appear twice and fail the comparison.
    std::vector<std::string> sections() const
    {
        std::vector<std::string> order;
        for (const Write& w : writes) {
            if (order.empty() || order.back() != w.section) order.push_back(w.section);
        }
        return order;
    }

    std::vector<Write> writes;

private:
    std::size_t refuseAt_;
};

TEST(V22Writer, WritesTheVersionsFirstThenTheSettingKeysOfFormat22InOrder)
{
    auto record = std::make_unique<V22ConfigData>();
    record->minorVersion = 2;
    record->majorVersion = 2;
    // The numbers sit where signedness shows: -1 has to keep its sign, while 255, 65535 and 200
    // would turn negative if their fields were printed as signed ones of the same width.
    record->nXWidthWnd = -1;
    record->nCurRecDrive = 255;
    record->nWebServerPort = 65535;
    record->nKeepRecDays = 200;
    record->nFirstRunn = 5;
    // The percent sign belongs to the stored value and has to come out literally; used as a format
    // string on the way, it would be expanded.
    std::snprintf(record->dyndnsDomain, sizeof record->dyndnsDomain, "%s", "a%sb c");
    std::snprintf(record->RecPath[0], sizeof record->RecPath[0], "%s", "C:\\Rec");

    RecordingWriter writer;
    // No file path is set, because the overridden writeString() takes the values before they reach
    // a store.
    ASSERT_EQ(writer.write(record.get()), 1);

    const std::vector<std::string> expectedKeys = {
        "minorVersion",    "majorVersion",     "nXWidthWnd",      "nYHeightWnd",   "bMaximizedWnd",  "nChConfigNum",
        "bFccyuy2",        "nWebServerPort",   "nRtspServerPort", "nStartMonitor", "nStartShowMode", "nStartMultiShow",
        "bWebServerLogin", "bRtspServerLogin", "nAutoNextPage",   "dyndnsType",    "dyndnsDomain",   "dyndnsUser",
        "dyndnsPass",      "LogUser",          "LogPass",         "LogViewCh",     "LogRights",      "bAutoDelRec",
        "nKeepRecDays",    "RecPath01",        "RecPath02",       "RecPath03",     "RecPath04",      "RecPath05",
        "RecPath06",       "RecPath07",        "RecPath08",       "RecPath09",     "RecPath10",      "RecPath11",
        "RecPath12",       "nFirstRunn",       "nCurRecDrive"};
    // Compares the full sequence, so a key that is read but not part of this format, such as
    // nLanguageVersion, would fail the test if it were written.
    EXPECT_EQ(writer.keysOf("setting"), expectedKeys);
    // Guards the two index accesses below. They look at the whole log, not at one section, so the
    // versions must come before anything else.
    ASSERT_GE(writer.writes.size(), 2u);
    EXPECT_EQ(writer.writes[0].key, "minorVersion");
    EXPECT_EQ(writer.writes[1].key, "majorVersion");

    const std::vector<std::pair<const char*, const char*>> forms = {
        {"minorVersion", "2"},       {"majorVersion", "2"},   {"nXWidthWnd", "-1"}, {"nCurRecDrive", "255"},
        {"nWebServerPort", "65535"}, {"nKeepRecDays", "200"}, {"nFirstRunn", "1"},  {"dyndnsDomain", "a%sb c"},
        {"RecPath01", "C:\\Rec"},    {"RecPath02", ""},       {"RecPath12", ""},    {"LogUser", ""},
    };
    // Texts left empty in the record are written as empty values rather than skipped, as RecPath02
    // and LogUser show.
    for (const auto& [key, text] : forms) {
        SCOPED_TRACE(key);
        EXPECT_EQ(writer.valueOf("setting", key), text);
    }
}

TEST(V22Writer, WritesFirstRunFlagAsOneOrZero)
{
    // Any non-zero value counts as set. -3 rules out a test for greater than zero, and INT32_MIN
    // rules out narrowing first, since its low bytes are all zero.
    for (const auto& [value, text] :
         std::vector<std::pair<std::int32_t, const char*>>{{0, "0"}, {1, "1"}, {5, "1"}, {-3, "1"}, {INT32_MIN, "1"}}) {
        SCOPED_TRACE(value);
        auto record = std::make_unique<V22ConfigData>();
        record->nFirstRunn = value;
        RecordingWriter writer;
        ASSERT_EQ(writer.write(record.get()), 1);
        EXPECT_EQ(writer.valueOf("setting", "nFirstRunn"), text);
    }
}

TEST(V22Writer, WritesChannelKeysWithoutTheFiveDroppedOnesUnsignedAndSigned)
{
    auto record = std::make_unique<V22ConfigData>();
    // The count decides how many channel sections are written; at the 0 of a new record, Channel01
    // would be missing.
    record->nChConfigNum = 1;
    ChannelInfo& info = record->channelInfo[0];
    info.status = 255;
    info.netport = -1;
    info.rtspport = INT32_MIN;
    // Gives one of the dropped keys a value other than zero, so its absence cannot come from the
    // field being empty.
    info.vidsize = 9;
    std::snprintf(info.chname, sizeof info.chname, "%s", "Front door");
    record->channelEncoding[0].bitrate = 65535;
    record->channelSchedule[0].rectime = 200;

    RecordingWriter writer;
    ASSERT_EQ(writer.write(record.get()), 1);

    const std::vector<std::string> dropped = {"vidsize", "vidfrnum", "audbitrate", "videocolor", "motsmart"};
    std::vector<std::string> expected;
    // The expected order follows the table itself, less the dropped keys. The fixed first and last
    // key below keep the check from passing on an empty or reordered table.
    for (const KeyRow& row : channelKeys()) {
        if (std::find(dropped.begin(), dropped.end(), row.key) == dropped.end()) expected.push_back(row.key);
    }
    EXPECT_EQ(writer.keysOf("Channel01"), expected);
    EXPECT_EQ(expected.front(), "status");
    EXPECT_EQ(expected.back(), "ftp_name2");

    // smtp_port is written as 0 and not as 25: defaults are applied when a file is read, and a new
    // record holds zeros.
    const std::vector<std::pair<const char*, const char*>> forms = {
        {"status", "255"},  {"netport", "-1"},        {"rtspport", "-2147483648"}, {"bitrate", "65535"},
        {"rectime", "200"}, {"chname", "Front door"}, {"sch_onoff", ""},           {"smtp_port", "0"},
    };
    for (const auto& [key, text] : forms) {
        SCOPED_TRACE(key);
        EXPECT_EQ(writer.valueOf("Channel01", key), text);
    }
}

TEST(V22Writer, WritesConfiguredChannelsAndEmapsUpToTheFirstUnnamedOne)
{
    struct Case {
        std::uint8_t channels;
        std::string named;  // one character per e-map from the first: '+' named, '-' not
        std::vector<std::string> expectedSections;
    };
    // Builds the expected order: the settings, then the channels, then the e-maps.
    const auto sectionsOf = [](int channels, int emaps) {
        std::vector<std::string> sections = {"setting"};
        for (int c = 0; c < channels; ++c) sections.push_back(sectionName(SectionKind::Channel, c));
        for (int e = 0; e < emaps; ++e) sections.push_back(sectionName(SectionKind::Emap, e));
        return sections;
    };
    // An unnamed e-map ends the list even when named ones follow, so "++-+" gives two sections and
    // "-+++" none. With all 16 named there is no gap to stop at, and the writer has to end at the
    // array's end.
    const std::vector<Case> cases = {
        {0, "++-+", sectionsOf(0, 2)},
        {3, "-+++", sectionsOf(3, 0)},
        {3, "", sectionsOf(3, 0)},
        {1, "+", sectionsOf(1, 1)},
        {64, std::string(16, '+'), sectionsOf(64, 16)},
        // More than the record holds: never beyond the last channel.
        {255, "+-", sectionsOf(64, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, e-maps " + c.named);
        auto record = std::make_unique<V22ConfigData>();
        record->nChConfigNum = c.channels;
        // E-maps beyond the pattern keep the empty name of a new record, so a short pattern ends
        // the list by itself.
        for (std::size_t e = 0; e < c.named.size(); ++e) {
            if (c.named[e] == '+') std::snprintf(record->emapInfo[e].picname, 32, "map%zu", e);
        }
        RecordingWriter writer;
        ASSERT_EQ(writer.write(record.get()), 1);
        EXPECT_EQ(writer.sections(), c.expectedSections);
        // The keys can be compared only where the first e-map is named, since no Emap01 section is
        // written otherwise.
        if (c.named.starts_with("+")) {
            EXPECT_EQ(writer.keysOf("Emap01"),
                      (std::vector<std::string>{"picname", "picdir", "chno", "devposx", "devposy"}));
        }
    }
}

TEST(V22Writer, StopsAtTheFirstValueThatIsNotStored)
{
    auto record = std::make_unique<V22ConfigData>();
    record->nChConfigNum = 2;
    std::snprintf(record->emapInfo[0].picname, 32, "%s", "Hall");
    // A first run without refusals gives the number of calls, from which the refusal points below
    // are derived.
    RecordingWriter all;
    ASSERT_EQ(all.write(record.get()), 1);
    const std::size_t total = all.writes.size();

    // One e-map is named and its keys are the last calls, so with five keys and 100 calls they
    // would be 96 to 100, and the first is 100 - 5 + 1 = 96.
    const std::size_t firstEmapWrite = total - emapKeys().size() + 1;
    // The points cover both version values, the first channel key (39 setting keys come before
    // call 40), the middle, the first e-map key and the very last call.
    for (const std::size_t refuseAt :
         {std::size_t{1}, std::size_t{2}, std::size_t{40}, total / 2, firstEmapWrite, total}) {
        SCOPED_TRACE(refuseAt);
        RecordingWriter writer(refuseAt);
        EXPECT_EQ(writer.write(record.get()), 0);
        // The refused call is logged as well, so the count equals refuseAt exactly.
        EXPECT_EQ(writer.writes.size(), refuseAt) << "nothing may be tried after the refused value";
    }
}

// Stores through the real store until call `refuseAt`, then refuses.
class RefusingWriter : public V22ConfigWriter {
public:
    explicit RefusingWriter(int refuseAt) : refuseAt_(refuseAt) {}
    bool writeString(std::string_view section, std::string_view key, std::string_view value) override
    {
        // The count goes up before the comparison, so a limit of 30 lets 29 values through. Unlike
        // in RecordingWriter, 0 here refuses from the first call.
        if (++calls_ >= refuseAt_) return false;
        return V22ConfigWriter::writeString(section, key, value);
    }

private:
    int refuseAt_;
    int calls_ = 0;
};

// The target keeps its old bytes: the save never reaches the disk. The values
// taken before the refusal stay taken in the store and read back; they would
// go out with the next flush.
TEST_F(ConfigFileTest, RefusedValueFailsTheSave)
{
    // The comment line, the CRLF line ends and the old width would all reveal a partial or
    // reformatted write.
    const std::string before = "; kept\r\n[setting]\r\nnXWidthWnd=800\r\n";
    const fs::path target = newFile(before);
    auto record = std::make_unique<V22ConfigData>();
    record->nChConfigNum = 1;
    // Logs the same record that is saved below, so entry i of the log is what call i + 1 of the
    // save passes on.
    RecordingWriter all;
    ASSERT_EQ(all.write(record.get()), 1);
    // The loop below reads 30 entries, and the save has to reach call 30 for a refusal to happen.
    ASSERT_GT(all.writes.size(), 30u);

    RefusingWriter writer(30);
    writer.setFilePath(target.string());
    testing::internal::CaptureStdout();
    const bool saved = writer.save(record.get());
    // Two lines are expected in this order: the value that was not stored, then the failed save as
    // a whole.
    EXPECT_EQ(captured(), "ERROR: A value could not be stored in '" + target.string() +
                              "'\nERROR: Couldn't write configuration file '" + target.string() + "'!\n");
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::readFile(target), before);

    char buffer[512];
    for (std::size_t i = 0; i < 30; ++i) {
        const RecordingWriter::Write& w = all.writes[i];
        SCOPED_TRACE(w.section + "/" + w.key);
        // Index 29 is call 30, the refused one. If its key were already in the file, the old value
        // would come back instead of the marker.
        if (i == 29) {
            ASSERT_NE(w.key, "nXWidthWnd") << "the refused key must be one the target does not hold";
        }
        // The fallback text tells a missing key from a stored empty text, which several of the
        // first 29 values are.
        platform::profileReadString(w.section.c_str(), w.key.c_str(), "(missing)", buffer, sizeof buffer,
                                    target.string().c_str());
        EXPECT_EQ(std::string(buffer), i < 29 ? w.value : "(missing)");
    }

    // Put what the store still holds where it belongs, so that no later save
    // in this process trips over it.
    EXPECT_TRUE(platform::profileFlush());
}

TEST_F(ConfigFileTest, TargetInAMissingFolderFailsTheSave)
{
    const fs::path target = dir_.path() / "missing" / "Gembroke.ini";
    auto record = std::make_unique<V22ConfigData>();
    V22ConfigWriter writer;
    writer.setFilePath(target.string());
    testing::internal::CaptureStdout();
    const bool saved = writer.save(record.get());
    EXPECT_EQ(captured(), "ERROR: The folder of the configuration file '" + target.string() +
                              "' does not exist\nERROR: Couldn't write configuration file '" + target.string() +
                              "'!\n");
    EXPECT_FALSE(saved);
    // Saving must not create the missing folder on its way to the error.
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(ConfigFileTest, EveryWrittenFieldReadsBackAsWritten)
{
    struct Shape {
        std::uint32_t seed;
        std::uint8_t channels;
        int namedEmaps;
    };
    // The shapes cover a full record, a partly used one, and one with neither channels nor e-maps.
    for (const Shape shape : {Shape{1, 64, 16}, Shape{2, 5, 3}, Shape{3, 0, 0}}) {
        SCOPED_TRACE("seed " + std::to_string(shape.seed));
        auto written = std::make_unique<V22ConfigData>();
        test::fillRecord(*written, shape.seed, test::TextLimit::ReadSize);
        // Set after the fill, which would otherwise overwrite the count with a value of its own.
        written->nChConfigNum = shape.channels;
        for (int e = 0; e < MaxEmaps; ++e) {
            // The fill may leave a name empty, and the writer would stop there, short of the
            // number of e-maps the shape asks for.
            if (e < shape.namedEmaps && written->emapInfo[e].picname[0] == '\0') {
                std::snprintf(written->emapInfo[e].picname, 32, "map%d", e);
            }
        }
        // Clears the name after the last wanted e-map, so the writer stops there whatever the fill
        // put in. With all 16 named there is no such element, and the index would lie past the
        // array.
        if (shape.namedEmaps < MaxEmaps) written->emapInfo[shape.namedEmaps].picname[0] = '\0';

        const fs::path target = dir_.path() / ("written" + std::to_string(shape.seed) + ".ini");
        V22ConfigWriter writer;
        writer.setFilePath(target.string());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(writer.save(written.get()));
        EXPECT_EQ(captured(), "Wrote configuration file to: " + target.string() + "\n");

        // Read a copy, so that the values come from the bytes on disk and not
        // from what the store still holds in memory.
        const fs::path copy = dir_.path() / ("copy" + std::to_string(shape.seed) + ".ini");
        fs::copy_file(target, copy);
        auto read = std::make_unique<V22ConfigData>();
        V22ConfigReader reader;
        reader.setFilePath(copy.string());
        ASSERT_EQ(reader.read(read.get()), 1);

        EXPECT_EQ(read->minorVersion, written->minorVersion);
        EXPECT_EQ(read->majorVersion, written->majorVersion);
        int failures = 0;
        forEachRecordKey([&](SectionKind kind, int element, const KeyRow& row, const char* key, int index) {
            // Mirrors the writer's choice of sections: settings in all cases, channels up to the
            // count and e-maps up to the first unnamed one.
            const bool inWrittenSection = kind == SectionKind::Setting ||
                                          (kind == SectionKind::Channel && element < shape.channels) ||
                                          (kind == SectionKind::Emap && element < shape.namedEmaps);
            const std::string actual = fieldText(row, *read, element, index);
            // A key outside this format reads as its default even in a section that was written.
            if (inWrittenSection && row.writtenIn22()) {
                // The counter goes up only on a mismatch, because && evaluates it last. At most
                // ten mismatches are reported, while the count goes on.
                if (actual != fieldText(row, *written, element, index) && ++failures <= 10) {
                    ADD_FAILURE() << sectionName(kind, element) << "/" << key << " read back as '" << actual
                                  << "', written '" << fieldText(row, *written, element, index) << "'";
                }
            } else {
                // Nothing was there before, so what was not written reads as the default.
                const std::string expected = row.type == FieldType::Text ? withoutTrailingBlanks(row.defaultText)
                                                                         : std::to_string(row.defaultInt);
                if (actual != expected && ++failures <= 10) {
                    ADD_FAILURE() << sectionName(kind, element) << "/" << key << " is '" << actual
                                  << "', not its default '" << expected << "'";
                }
            }
        });
        // Shows the full number of mismatches, including those beyond the ten reported.
        EXPECT_EQ(failures, 0);
    }
}

}  // namespace
}  // namespace gembroke
