#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/FixedField.h"
#include "conversion/From20To22Converter.h"
#include "conversion/NumberList.h"

namespace gembroke {

namespace {

// A 2.0 grid is 8 x 8 cells over a picture of 608 x 360 units.
constexpr int GridSize = 8;
constexpr int CellWidth = 76;
constexpr int CellHeight = 45;

// The second and third numbers of an area made from a grid. What they mean
// is the application's business; a 2.0 grid holds nothing to derive them
// from, so every such area gets these same values.
constexpr std::uint8_t GridParamA = 12;
constexpr std::uint8_t GridParamB = 97;

// The level a used 2.1 area gets. 2.1 had no level of its own; 70 is what a
// 2.0 channel at the default motion setting (motsmart 30) gets, 100 - 30,
// so an untouched channel arrives at the same level from either format.
constexpr std::uint8_t EnabledAreaLevel = 70;

// The 2.2 form: eight numbers per area, four areas, single blanks between.
std::string formatAreas(const MotionArea (&areas)[MotionAreasPerChannel])
{
    // Every number has at most eleven characters ("-2147483648") and a blank;
    // the blanks are there from the start, and each number steps over one.
    std::string text(MotionAreasPerChannel * 8 * 12, ' ');
    char* const start = text.data();
    char* at = start;
    const auto append = [&](std::int32_t value) {
        if (at != start) ++at;
        at = std::to_chars(at, start + text.size(), value).ptr;
    };
    for (const MotionArea& area : areas) {
        append(area.enabled);
        append(area.paramA);
        append(area.paramB);
        append(area.level);
        append(area.left);
        append(area.top);
        append(area.right);
        append(area.bottom);
    }
    text.resize(static_cast<std::size_t>(at - start));
    return text;
}

}  // namespace

// One of the converter's operations that no conversion calls: 2.2 keeps the
// four schedule texts exactly as 2.0 and 2.1 wrote them, so they are copied
// as text and nothing needs their numbers. It stays part of the interface,
// with its tested reading, for a converter whose format does store them
// differently.
void From20To22Converter::parseSchedules(const ConfigData& input, ScheduleTable& schedules)
{
    for (int k = 0; k < MaxChannels; ++k) {
        const ChannelSchedule& source = input.channelSchedule[k];
        std::uint8_t* out = schedules.channel[k];
        const auto readInto = [&out](std::string_view text, int count) {
            NumberListReader values(text);
            for (int i = 0; i < count; ++i) *out++ = values.nextByte();
        };
        readInto(fieldText(source.sch_onoff), ScheduleSwitches);
        readInto(fieldText(source.schweekday), ScheduleTimes);
        readInto(fieldText(source.mot_onoff), ScheduleSwitches);
        readInto(fieldText(source.motweekday), ScheduleTimes);
    }
}

// A 2.0 grid becomes the one rectangle of whole cells that covers every set
// cell; the other three areas stay unused.
void From20To22Converter::parseMotionRegions(const ConfigData& input, MotionAreaTable& areas)
{
    for (int k = 0; k < MaxChannels; ++k) {
        MotionArea(&channelAreas)[MotionAreasPerChannel] = areas.area[k];
        std::fill(std::begin(channelAreas), std::end(channelAreas), MotionArea{});

        NumberListReader cells(fieldText(input.channelSchedule[k].motregion));
        bool anySet = false;
        int topRow = 0;
        int bottomRow = 0;
        int leftColumn = GridSize - 1;
        int rightColumn = 0;
        for (int cell = 0; cell < GridSize * GridSize; ++cell) {
            if (cells.nextByte() == 0) continue;
            const int row = cell / GridSize;
            const int column = cell % GridSize;
            // Cells come row by row, so the first set cell is in the top row.
            if (!anySet) topRow = row;
            anySet = true;
            leftColumn = std::min(leftColumn, column);
            rightColumn = std::max(rightColumn, column);
            bottomRow = std::max(bottomRow, row);
        }
        if (!anySet) continue;

        MotionArea& area = channelAreas[0];
        area.enabled = 1;
        area.paramA = GridParamA;
        area.paramB = GridParamB;
        // 2.0 stored a sensitivity, 2.2 a level; a sensitivity above 100
        // wraps like the application's own byte arithmetic did.
        area.level = static_cast<std::uint8_t>(100 - input.channelSchedule[k].motsmart);
        area.left = leftColumn * CellWidth;
        area.top = topRow * CellHeight;
        area.right = (rightColumn + 1) * CellWidth;
        area.bottom = (bottomRow + 1) * CellHeight;
    }
}

void From20To22Converter::formatMotionRegions(ConfigData& output, MotionAreaTable& areas)
{
    for (int k = 0; k < MaxChannels; ++k) {
        setFieldText(output.channelSchedule[k].motregion, formatAreas(areas.area[k]));
    }
}

// The level is left for formatMotionRegions, which is where 2.1 areas get it.
void From21To22Converter::parseMotionRegions(const ConfigData& input, MotionAreaTable& areas)
{
    for (int k = 0; k < MaxChannels; ++k) {
        NumberListReader values(fieldText(input.channelSchedule[k].motregion));
        for (MotionArea& area : areas.area[k]) {
            area.enabled = values.nextByte();
            area.paramA = values.nextByte();
            area.paramB = values.nextByte();
            area.left = values.next();
            area.top = values.next();
            area.right = values.next();
            area.bottom = values.next();
        }
    }
}

void From21To22Converter::formatMotionRegions(ConfigData& output, MotionAreaTable& areas)
{
    for (auto& channelAreas : areas.area) {
        for (MotionArea& area : channelAreas) {
            area.level = area.enabled != 0 ? EnabledAreaLevel : std::uint8_t{0};
        }
    }
    From20To22Converter::formatMotionRegions(output, areas);
}

}  // namespace gembroke
