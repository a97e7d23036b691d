/*
 * Walks the key tables section by section and hands the text of each key that 2.2 keeps to
 * writeString. The first failure passes up through writeKeys and ends the run. Values stored
 * before it are not undone here.
 */
#include "config/V22ConfigWriter.h"

#include <algorithm>
#include <string>

namespace gembroke {

int V22ConfigWriter::write(ConfigData* data)
{
    const auto& record = dynamic_cast<const V22ConfigData&>(*data);

    const std::string setting = sectionName(SectionKind::Setting, 0);
    if (!writeKeys(setting, versionKeys(), record, 0)) return 0;
    if (!writeKeys(setting, settingKeys(), record, 0)) return 0;

    // A count of 70 still writes only 64 channels.
    const int channels = std::min<int>(record.nChConfigNum, MaxChannels);
    for (int channel = 0; channel < channels; ++channel) {
        if (!writeKeys(sectionName(SectionKind::Channel, channel), channelKeys(), record, channel)) {
            return 0;
        }
    }
    // The application reads e-maps up to the first unnamed one; anything
    // after it would never be shown.
    for (int emap = 0; emap < MaxEmaps && record.emapInfo[emap].picname[0] != '\0'; ++emap) {
        if (!writeKeys(sectionName(SectionKind::Emap, emap), emapKeys(), record, emap)) return 0;
    }
    return 1;
}

bool V22ConfigWriter::writeKeys(std::string_view section, std::span<const KeyRow> rows, const ConfigData& data,
                                int element)
{
    bool stored = true;
    WrittenText scratch;
    // The walk cannot be stopped early, so after a failure the remaining keys are visited but
    // skipped. Each value must be stored before the next row reuses scratch.
    forEachKeyName(rows, [&](const KeyRow& row, std::string_view key, int index) {
        if (stored && row.writtenIn22())
            stored = writeString(section, key, row.written(row, data, element, index, scratch));
    });
    return stored;
}

}  // namespace gembroke
