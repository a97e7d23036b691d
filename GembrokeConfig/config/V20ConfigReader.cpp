#include "config/V20ConfigReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace gembroke {

int V20ConfigReader::read(ConfigData* data)
{
    ConfigData& record = *data;
    // Every keyed field is assigned below; clearing these three as well makes
    // the bytes between their fields the same on every read, as the
    // application's own reader leaves them.
    std::memset(static_cast<void*>(record.channelInfo), 0, sizeof record.channelInfo);
    std::memset(static_cast<void*>(record.channelEncoding), 0, sizeof record.channelEncoding);
    std::memset(static_cast<void*>(record.channelSchedule), 0, sizeof record.channelSchedule);

    readKeys(sectionName(SectionKind::Setting, 0).c_str(), settingKeys(), record, 0);
    for (int channel = 0; channel < MaxChannels; ++channel) {
        readKeys(sectionName(SectionKind::Channel, channel).c_str(), channelKeys(), record, channel);
    }
    for (int emap = 0; emap < MaxEmaps; ++emap) {
        readKeys(sectionName(SectionKind::Emap, emap).c_str(), emapKeys(), record, emap);
    }
    return 1;
}

bool V20ConfigReader::holdsConfiguration()
{
    if (hasSection(sectionName(SectionKind::Setting, 0).c_str())) return true;
    for (int channel = 0; channel < MaxChannels; ++channel) {
        if (hasSection(sectionName(SectionKind::Channel, channel).c_str())) return true;
    }
    for (int emap = 0; emap < MaxEmaps; ++emap) {
        if (hasSection(sectionName(SectionKind::Emap, emap).c_str())) return true;
    }
    return false;
}

void V20ConfigReader::readKeys(const char* section, std::span<const KeyRow> rows, ConfigData& data, int element)
{
    // The registry mirror may fill the whole capacity without a NUL, so the
    // scratch buffer has room for one more character than any key asks for.
    // Only the characters a read places are ever looked at.
    auto scratch = std::make_unique_for_overwrite<char[]>(MaxReadSize + 1);
    forEachKey(rows, [&](const KeyRow& row, const char* key, int index) {
        if (row.type != FieldType::Text) {
            storeInt(row, data, element, index, readInt(section, key, row.defaultInt));
            return;
        }
        const std::size_t placed = readString(section, key, row.defaultText, scratch.get(), row.size);
        storeText(row, data, element, index, std::string_view(scratch.get(), std::min(placed, row.size)));
    });
}

}  // namespace gembroke
