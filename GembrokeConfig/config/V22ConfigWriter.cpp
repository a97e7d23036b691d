#include "config/V22ConfigWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <variant>

namespace gembroke {

int V22ConfigWriter::write(ConfigData* data)
{
    const auto& record = dynamic_cast<const V22ConfigData&>(*data);

    const std::string setting = sectionName(SectionKind::Setting, 0);
    if (!writeKeys(setting.c_str(), versionKeys(), record, 0)) return 0;
    if (!writeKeys(setting.c_str(), settingKeys(), record, 0)) return 0;

    const int channels = std::min<int>(record.nChConfigNum, MaxChannels);
    for (int channel = 0; channel < channels; ++channel) {
        if (!writeKeys(sectionName(SectionKind::Channel, channel).c_str(), channelKeys(), record, channel)) {
            return 0;
        }
    }
    // The application reads e-maps up to the first unnamed one; anything
    // after it would never be shown.
    for (int emap = 0; emap < MaxEmaps && record.emapInfo[emap].picname[0] != '\0'; ++emap) {
        if (!writeKeys(sectionName(SectionKind::Emap, emap).c_str(), emapKeys(), record, emap)) return 0;
    }
    return 1;
}

bool V22ConfigWriter::writeKeys(const char* section, std::span<const KeyRow> rows, const ConfigData& data, int element)
{
    bool stored = true;
    forEachKey(rows, [&](const KeyRow& row, const char* key, int index) {
        if (!stored || !row.writtenIn22()) return;

        char number[16] = {};
        std::string unterminated;
        const auto integerText = [&](long value) {
            *std::to_chars(number, number + sizeof number - 1, value).ptr = '\0';
            return static_cast<const char*>(number);
        };
        const char* text = std::visit(
            [&](auto field) -> const char* {
                if constexpr (std::is_same_v<decltype(field), std::span<const char>>) {
                    if (std::memchr(field.data(), '\0', field.size()) != nullptr) return field.data();
                    // A text without its NUL breaks the record's invariant; write
                    // what the field holds rather than read past it.
                    unterminated.assign(field.data(), field.size());
                    return unterminated.c_str();
                } else if (row.has(KeyRule::FlagText)) {
                    return *field != 0 ? "1" : "0";
                } else {
                    return integerText(static_cast<long>(*field));
                }
            },
            row.view(data, element, index));
        stored = writeString(section, key, text);
    });
    return stored;
}

}  // namespace gembroke
