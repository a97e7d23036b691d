// Motion regions and schedules: the lenient number lists they are read from,
// the 2.0 grid and the 2.1 rectangles turned into the 2.2 text, and the
// schedule bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/ConverterWrapper.h"
#include "conversion/From20To22Converter.h"
#include "conversion/NumberList.h"

namespace gembroke {
namespace {

// The array's width is deduced from the field, so the bound checked is always the field's own. A
// text needs one byte less than the width, because its NUL is copied too. ASSERT_LT returns from
// this helper only: on a text too long the field stays as it was and the calling test goes on.
template <std::size_t Width>
void setText(char (&field)[Width], const std::string& text)
{
    ASSERT_LT(text.size(), Width);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

std::string joined(const std::vector<long long>& values)
{
    std::string text;
    for (const long long value : values) {
        // An empty text marks the first value. That works because every number adds at least one
        // character, so only the first pass finds it empty. No blank may lead or double, since the
        // reader would take it for an extra value of 0.
        if (!text.empty()) text += ' ';
        text += std::to_string(value);
    }
    return text;
}

// The 2.2 text of a channel's four areas, given the leading numbers; the
// areas after them are unused (all zeros).
std::string regionText(std::vector<long long> leading)
{
    // Four areas of eight numbers: enabled, two parameters, level, left, top, right, bottom. A
    // longer list would be cut to 32 here without a word.
    leading.resize(32, 0);
    return joined(leading);
}

// What a channel without any motion area must give: 32 zeros, not an empty text.
const std::string NoAreas = regionText({});

// A 2.0 grid text of 64 values with the given cells (row, column) set to
// `value` and every other cell 0.
std::string gridText(const std::vector<std::pair<int, int>>& cells, long long value = 1)
{
    std::vector<long long> values(64, 0);
    for (const auto& [row, column] : cells) {
        // Cells are stored row by row, eight to a row: row 2, column 3 is value 2 * 8 + 3 = 19.
        // Row and column must both lie in 0 to 7, as nothing checks the index.
        values[static_cast<std::size_t>(row * 8 + column)] = value;
    }
    return joined(values);
}

// ---------------------------------------------------------------- reading rules

struct ListCase {
    const char* name;
    const char* text;
    std::vector<std::int32_t> values;  // read in order; more are asked for than given
};

TEST(NumberList, ReadsEveryListLeniently)
{
    // A single blank ends a value, so "1  3" holds an empty value between its two blanks and reads
    // as 1, 0, 3. Other white space does not end one: in "12abc 3\n4 5" the newline stops the
    // digits of 3, the 4 is passed over with the rest of that value, and 5 comes next. Wrapping
    // keeps the low 32 bits: 99999999999 - 23 * 4294967296 = 1215752191.
    const ListCase cases[] = {
        {"empty text", "", {0, 0, 0}},
        {"plain values", "1 2 3", {1, 2, 3, 0, 0}},
        {"two blanks make an empty value", "1  3", {1, 0, 3, 0}},
        {"leading blank makes an empty value", " 5", {0, 5, 0}},
        {"trailing blank", "7 ", {7, 0, 0}},
        {"other white space is skipped before a value", "\t7 \n\r-8", {7, -8, 0}},
        {"digits up to the first other character", "12abc 3\n4 5", {12, 3, 5, 0}},
        {"signs", "-9 +4 - + -0", {-9, 4, 0, 0, 0, 0}},
        {"no digits", "x 8y", {0, 8, 0}},
        {"32-bit limits", "2147483647 -2147483648", {2147483647, INT32_MIN}},
        {"beyond 32 bits wraps modulo 2^32",
         "2147483648 -2147483649 4294967296 4294967297 99999999999",
         {INT32_MIN, 2147483647, 0, 1, 1215752191}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        NumberListReader reader(c.text);
        // The count comes from the expected values, which outnumber those in the text, so each
        // case also shows that reading on after the end gives 0.
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(reader.next(), c.values[i]) << "value " << i;
        }
    }
}

TEST(NumberList, ByteValuesKeepTheLowEightBits)
{
    // 300 is 256 + 44 and leaves 44, -1 leaves 255, and both 256 and -256 leave 0. The seventh
    // value expected has no number in the text: past the end, a byte is 0 as well.
    NumberListReader reader("256 -1 300 255 -256 1");
    const std::uint8_t expected[] = {0, 255, 44, 255, 0, 1, 0};
    for (const std::uint8_t value : expected) EXPECT_EQ(reader.nextByte(), value);
}

TEST(NumberList, NeverReadsPastAFieldWithoutItsNul)
{
    char field[4] = {'1', ' ', '2', '3'};  // a damaged field: no NUL
    // The field goes through fieldText, which must take its limit from the array: a bare pointer
    // would be read on until some NUL turned up. The 23 ends at the last byte of the field, and
    // the next read must find the end there.
    NumberListReader reader(fieldText(field));
    EXPECT_EQ(reader.next(), 1);
    EXPECT_EQ(reader.next(), 23);
    EXPECT_EQ(reader.next(), 0);
}

// ---------------------------------------------------------------- 2.0 grids

struct RegionCase {
    const char* name;
    std::string input;
    // Sensitivity of the 2.0 record. The grid cases expect the level 100 - motsmart, kept in one
    // byte; the rectangle cases expect it to be ignored.
    std::uint8_t motsmart;
    std::string expected;
};

std::vector<RegionCase> gridCases()
{
    // 64 unset cells followed by three set ones, which would produce a rectangle if the reader
    // went past the 64th value.
    std::string surplus = gridText({});
    surplus += " 1 1 1";
    // A cell is 76 wide and 45 high, so the 8 by 8 grid spans 608 by 360. Row 2, column 3 gives
    // left 3 * 76 = 228, top 2 * 45 = 90, right 304, bottom 135. Several cells give the smallest
    // rectangle around them all: rows 1 to 6 with columns 1 to 7 become 76, 45, 608, 315. The
    // level wraps in its byte: 100 - 101 = -1 is 255, and 100 - 255 = -155 is 101. With no cell
    // set, the level is 0 too.
    return {
        {"empty text", "", 0, NoAreas},
        {"all cells set, motsmart 30", joined(std::vector<long long>(64, 1)), 30,
         regionText({1, 12, 97, 70, 0, 0, 608, 360})},
        {"single cell row 2 column 3", gridText({{2, 3}}), 0, regionText({1, 12, 97, 100, 228, 90, 304, 135})},
        {"diagonal", gridText({{0, 0}, {1, 1}, {2, 2}}), 0, regionText({1, 12, 97, 100, 0, 0, 228, 135})},
        {"two groups covered by one rectangle", gridText({{1, 1}, {1, 2}, {2, 1}, {5, 6}, {6, 7}}), 0,
         regionText({1, 12, 97, 100, 76, 45, 608, 315})},
        {"leftmost cell below the first one", gridText({{0, 5}, {3, 1}}), 0,
         regionText({1, 12, 97, 100, 76, 0, 456, 180})},
        {"256 leaves the cell unset", gridText({{4, 4}}, 256), 0, NoAreas},
        {"-1 sets the cell", gridText({{7, 7}}, -1), 0, regionText({1, 12, 97, 100, 532, 315, 608, 360})},
        {"513 sets the cell", gridText({{0, 0}}, 513), 0, regionText({1, 12, 97, 100, 0, 0, 76, 45})},
        {"short text", "0 0 0 1", 0, regionText({1, 12, 97, 100, 228, 0, 304, 45})},
        {"values after the 64th are ignored", surplus, 0, NoAreas},
        {"two blanks shift the cells", "0  1", 0, regionText({1, 12, 97, 100, 152, 0, 228, 45})},
        {"text without digits is an unset cell", "x 1", 0, regionText({1, 12, 97, 100, 76, 0, 152, 45})},
        {"motsmart 100", gridText({{0, 0}}), 100, regionText({1, 12, 97, 0, 0, 0, 76, 45})},
        {"motsmart 101 wraps", gridText({{0, 0}}), 101, regionText({1, 12, 97, 255, 0, 0, 76, 45})},
        {"motsmart 255 wraps", gridText({{0, 0}}), 255, regionText({1, 12, 97, 101, 0, 0, 76, 45})},
    };
}

// Runs the two motion steps of `converter` over a table that starts out full
// of garbage, so that every field they leave unset shows.
void convertRegions(From20To22Converter& converter, const ConfigData& input, ConfigData& output)
{
    auto areas = std::make_unique<MotionAreaTable>();
    std::memset(areas.get(), 0xAB, sizeof *areas);
    // The order matters: the first step fills the table from the input, and the second writes its
    // text from the table alone. The parameter is the base type, so the 2.1 and default converters
    // run their own steps through the same helper.
    converter.parseMotionRegions(input, *areas);
    converter.formatMotionRegions(output, *areas);
}

// One case per channel in a single pass: it also shows that a channel does not
// disturb the ones after it and that the record's channel count plays no part.
TEST(GridRegions, EveryChannelBecomesOneBoundingRectangle)
{
    const std::vector<RegionCase> cases = gridCases();
    auto input = std::make_unique<V20ConfigData>();
    auto output = std::make_unique<V22ConfigData>();
    // Each case takes a channel of its own, so more cases than channels would write past the
    // array. The assertion ends the test before that.
    ASSERT_LE(cases.size(), std::size(input->channelSchedule));
    // Far fewer than the channels filled below. A step that stopped at this count would leave
    // "copied" in the others.
    input->nChConfigNum = 1;
    output->nChConfigNum = 1;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        setText(input->channelSchedule[i].motregion, cases[i].input);
        input->channelSchedule[i].motsmart = cases[i].motsmart;
    }
    // A marker in every output field, so that a channel the formatting step skips fails the
    // comparison and cannot pass as empty.
    for (auto& schedule : output->channelSchedule) setText(schedule.motregion, "copied");

    From20To22Converter converter;
    convertRegions(converter, *input, *output);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(output->channelSchedule[i].motregion, cases[i].expected);
    }
    // The channels above the last case were given no text, and must still have the marker replaced
    // by the text of four unused areas.
    for (std::size_t i = cases.size(); i < std::size(output->channelSchedule); ++i) {
        EXPECT_EQ(output->channelSchedule[i].motregion, NoAreas) << "channel " << i + 1;
    }
}

TEST(GridRegions, FillsEveryFieldOfTheTable)
{
    auto input = std::make_unique<V20ConfigData>();
    // A channel in the middle, so that its neighbour can be checked below for values written to
    // the wrong channel.
    setText(input->channelSchedule[5].motregion, gridText({{2, 3}}));
    input->channelSchedule[5].motsmart = 30;

    auto areas = std::make_unique<MotionAreaTable>();
    std::memset(areas.get(), 0xAB, sizeof *areas);
    From20To22Converter converter;
    converter.parseMotionRegions(*input, *areas);

    // The single rectangle of a grid goes into the first area of its channel; the other areas stay
    // unused.
    const MotionArea& area = areas->area[5][0];
    EXPECT_EQ(area.enabled, 1);
    EXPECT_EQ(area.paramA, 12);
    EXPECT_EQ(area.paramB, 97);
    EXPECT_EQ(area.level, 70);
    EXPECT_EQ(area.left, 228);
    EXPECT_EQ(area.top, 90);
    EXPECT_EQ(area.right, 304);
    EXPECT_EQ(area.bottom, 135);
    // Every byte of the unused areas, padding aside, was cleared.
    for (int a = 1; a < MotionAreasPerChannel; ++a) {
        const MotionArea& unused = areas->area[5][a];
        // Joined with OR, the fields are 0 only if each of them is, so one leftover bit of the
        // 0xAB filling is enough to fail.
        EXPECT_EQ(unused.enabled | unused.paramA | unused.paramB | unused.level, 0) << "area " << a;
        EXPECT_EQ(unused.left | unused.top | unused.right | unused.bottom, 0) << "area " << a;
    }
    EXPECT_EQ(areas->area[4][0].enabled, 0);
    EXPECT_EQ(areas->area[4][0].left, 0);
}

// ---------------------------------------------------------------- 2.1 rectangles

TEST(RectangleRegions, GetTheirLevelInsertedAndKeepTheirEdges)
{
    std::string surplus = "1 2 3 4 5 6 7 ";
    surplus += joined(std::vector<long long>(21, 0));
    surplus += " 9 9 9";
    // Each group of seven numbers becomes eight, with the level put in fourth place: 70 if the
    // enabled byte is not 0, otherwise 0. A disabled group keeps its parameters and edges, as 0 5
    // 6 1 2 3 4 becomes 0 5 6 0 1 2 3 4. The enabled value is cut to a byte first, so 256 counts
    // as disabled. In "1  2 3 4 5 6 7" the empty value pushes the 7 into the next group, which is
    // thereby enabled and gets a level of its own.
    const RegionCase cases[] = {
        {"four groups, enabled and not", "1 2 3 10 20 30 40 0 5 6 1 2 3 4 7 8 9 -1 -2 -3 -4 256 1 1 1 1 1 1", 0,
         "1 2 3 70 10 20 30 40 0 5 6 0 1 2 3 4 7 8 9 70 -1 -2 -3 -4 0 1 1 0 1 1 1 1"},
        {"empty text", "", 0, NoAreas},
        {"short text", "1 2 3 4", 0, regionText({1, 2, 3, 70, 4, 0, 0, 0})},
        {"two blanks shift the values", "1  2 3 4 5 6 7", 0, regionText({1, 0, 2, 70, 3, 4, 5, 6, 7, 0, 0, 70})},
        {"byte fields keep their low 8 bits", "-1 300 -2 1 2 3 4", 0, regionText({255, 44, 254, 70, 1, 2, 3, 4})},
        {"edges wrap like every value", "1 0 0 4294967297 -2147483649 2147483647 -2147483648", 0,
         regionText({1, 0, 0, 70, 1, 2147483647, 2147483647, INT32_MIN})},
        {"values after the 28th are ignored", surplus, 0, regionText({1, 2, 3, 70, 4, 5, 6, 7})},
        {"motsmart plays no part", "1 2 3 4 5 6 7", 5, regionText({1, 2, 3, 70, 4, 5, 6, 7})},
    };

    auto input = std::make_unique<V21ConfigData>();
    auto output = std::make_unique<V22ConfigData>();
    input->nChConfigNum = 1;
    std::size_t channel = std::size(input->channelSchedule);
    for (const RegionCase& c : cases) {
        // From the last channel down, so the channels above the count get cases.
        --channel;
        setText(input->channelSchedule[channel].motregion, c.input);
        input->channelSchedule[channel].motsmart = c.motsmart;
    }
    for (auto& schedule : output->channelSchedule) setText(schedule.motregion, "copied");

    From21To22Converter converter;
    convertRegions(converter, *input, *output);

    // Starts again from the end and counts down exactly as the filling loop did, so each case
    // meets the channel that holds its input.
    channel = std::size(output->channelSchedule);
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        --channel;
        EXPECT_EQ(output->channelSchedule[channel].motregion, c.expected);
    }
    // After the loop, channel is the lowest one that got a case, so everything below it had no
    // text.
    for (std::size_t i = 0; i < channel; ++i) {
        EXPECT_EQ(output->channelSchedule[i].motregion, NoAreas) << "channel " << i + 1;
    }
}

// ---------------------------------------------------------------- 2.2 input

TEST(DefaultConverterRegions, LeavesMotregionAsRead)
{
    // The second text would come out different if it were read and written again as numbers: its
    // letters, double blank and -1 survive only if the field is taken over as text.
    const std::string texts[] = {
        "1 12 97 70 0 0 608 360 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "garbage  1 -1",
        "",
    };
    auto input = std::make_unique<V22ConfigData>();
    auto output = std::make_unique<V22ConfigData>();
    // One channel for each text, so that the fourth lies just above the count and can show that
    // conversion stops there.
    input->nChConfigNum = 3;
    input->nFirstRunn = 0;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        setText(input->channelSchedule[i].motregion, texts[i]);
    }

    DefaultConverter converter;
    converter.convert(*input, *output);

    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(output->channelSchedule[i].motregion, texts[i]) << "channel " << i + 1;
    }
    // Channels above the count are not converted, so nothing is written there.
    EXPECT_STREQ(output->channelSchedule[3].motregion, "");
}

TEST(DefaultConverterRegions, MotionStepsDoNothing)
{
    auto input = std::make_unique<V22ConfigData>();
    auto output = std::make_unique<V22ConfigData>();
    setText(input->channelSchedule[0].motregion, "1 2 3 4 5 6 7");
    setText(output->channelSchedule[0].motregion, "copied");

    DefaultConverter converter;
    convertRegions(converter, *input, *output);
    // Had the steps run as for 2.1 input, the text would now start with 1 2 3 70.
    EXPECT_STREQ(output->channelSchedule[0].motregion, "copied");
}

// ---------------------------------------------------------------- schedules

TEST(Schedules, EveryChannelGivesItsFourListsAsBytes)
{
    auto input = std::make_unique<V20ConfigData>();
    std::vector<long long> weekday;
    // Six values more than the 64 that the list has room for. If they were stored, 64 to 69 would
    // land in bytes 72 to 77, where the empty mot_onoff must leave zeros.
    for (int i = 0; i < 70; ++i) weekday.push_back(i);
    // Two channels far apart get the same lists, so a wrong step from one channel's block to the
    // next shows in the second.
    for (const int k : {0, 63}) {
        ChannelSchedule& schedule = input->channelSchedule[k];
        setText(schedule.sch_onoff, "1 0 256 -1 300");
        setText(schedule.schweekday, joined(weekday));
        setText(schedule.mot_onoff, "");
        setText(schedule.motweekday, "7  7");
    }

    std::vector<std::uint8_t> expected(ScheduleBytesPerChannel, 0);
    // The values of sch_onoff cut to their low 8 bits: 256 is 0, -1 is 255, 300 is 44. The list
    // has eight bytes, and the three it does not fill stay 0.
    const std::uint8_t onoff[] = {1, 0, 0, 255, 44};
    std::copy(std::begin(onoff), std::end(onoff), expected.begin());
    for (std::size_t i = 0; i < 64; ++i) expected[8 + i] = static_cast<std::uint8_t>(i);
    // The motweekday list starts at byte 80, after 8 + 64 + 8 bytes. "7  7" reads as 7, 0, 7, so
    // the second 7 belongs in byte 82 and byte 81 stays 0.
    expected[80] = 7;
    expected[82] = 7;

    auto table = std::make_unique<ScheduleTable>();
    // Filled with garbage so that the zeros expected below have to come from parseSchedules
    // itself.
    std::memset(table.get(), 0xAB, sizeof *table);
    From20To22Converter converter;
    converter.parseSchedules(*input, *table);

    for (const int k : {0, 63}) {
        SCOPED_TRACE("channel " + std::to_string(k + 1));
        EXPECT_EQ(std::vector<std::uint8_t>(table->channel[k], table->channel[k] + ScheduleBytesPerChannel), expected);
    }
    // A channel without schedules still has its block cleared.
    EXPECT_EQ(std::vector<std::uint8_t>(table->channel[1], table->channel[1] + ScheduleBytesPerChannel),
              std::vector<std::uint8_t>(ScheduleBytesPerChannel, 0));
}

}  // namespace
}  // namespace gembroke
