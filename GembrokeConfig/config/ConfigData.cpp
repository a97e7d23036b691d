/*
 * Brings a new configuration record into its empty state. operator new gets the memory and has it
 * prepared for writing; the constructor then sets the list delimiter and walks the key tables to
 * end each listed text field at its first character. A text field without a row would keep
 * indeterminate bytes.
 */
#include "config/ConfigData.h"

#include <cstring>
#include <new>
#include <span>

#include "config/KeyTable.h"
#include "platform/Platform.h"

namespace gembroke {

namespace {

// Writes the NUL of every text field the rows stand for in one element.
void emptyTexts(ConfigData& record, std::span<const KeyRow> rows, int element)
{
    for (const KeyRow& row : rows) {
        // Integer rows carry a null textField, so they must be skipped before the call below.
        if (row.type != FieldType::Text) continue;
        for (int index = 0; index < row.repeat; ++index) {
            row.textField(record, element, index)[0] = '\0';
        }
    }
}

}  // namespace

ConfigData::ConfigData()
{
    // Eight delimiter characters and the NUL, which the copy below takes along.
    static_assert(sizeof(ListDelimiterText) == 9);
    std::memcpy(listDelimiter, ListDelimiterText, sizeof(ListDelimiterText));
    emptyTexts(*this, settingKeys(), 0);
    for (int channel = 0; channel < MaxChannels; ++channel) emptyTexts(*this, channelKeys(), channel);
    // The version rows need no pass: they are integers, and they belong to a derived part that is
    // not yet constructed here.
    for (int emap = 0; emap < MaxEmaps; ++emap) emptyTexts(*this, emapKeys(), emap);
}

void* ConfigData::operator new(std::size_t size)
{
    void* record = ::operator new(size);
    platform::prepareMemoryForWriting(record, size);
    return record;
}

void ConfigData::operator delete(void* record) noexcept { ::operator delete(record); }

}  // namespace gembroke
