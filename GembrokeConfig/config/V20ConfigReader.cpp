#include "config/V20ConfigReader.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace gembroke {

namespace {

// Calls fn(section name, its rows, element) for every section a
// configuration may hold, in reading order, until fn returns true; whether
// one did.
template <class Fn>
bool untilSection(Fn&& fn)
{
    if (fn(sectionName(SectionKind::Setting, 0), settingKeys(), 0)) return true;
    for (int channel = 0; channel < MaxChannels; ++channel) {
        if (fn(sectionName(SectionKind::Channel, channel), channelKeys(), channel)) return true;
    }
    for (int emap = 0; emap < MaxEmaps; ++emap) {
        if (fn(sectionName(SectionKind::Emap, emap), emapKeys(), emap)) return true;
    }
    return false;
}

}  // namespace

int V20ConfigReader::read(ConfigData* data)
{
    ConfigData& record = *data;
    // Each field with a key is assigned below, texts with their NUL.
    untilSection([&](const std::string& section, std::span<const KeyRow> rows, int element) {
        readKeys(section, rows, record, element);
        return false;
    });
    return 1;
}

bool V20ConfigReader::holdsConfiguration()
{
    return untilSection(
        [this](const std::string& section, std::span<const KeyRow>, int) { return hasSection(section); });
}

void V20ConfigReader::readKeys(std::string_view section, std::span<const KeyRow> rows, ConfigData& data, int element)
{
    // The registry mirror may fill the whole capacity without a NUL, so the
    // scratch buffer has room for one more character than any key asks for.
    // Only the characters a read places are ever looked at.
    auto scratch = std::make_unique_for_overwrite<char[]>(MaxReadSize + 1);
    forEachKeyName(rows, [&](const KeyRow& row, std::string_view key, int index) {
        if (row.type != FieldType::Text) {
            storeInt(row, data, element, index, readInt(section, key, row.defaultInt));
            return;
        }
        const std::size_t placed = readString(section, key, row.defaultTextView(), scratch.get(), row.size);
        storeText(row, data, element, index, std::string_view(scratch.get(), std::min(placed, row.size)));
    });
}

}  // namespace gembroke
