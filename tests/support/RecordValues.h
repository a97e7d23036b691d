// Whole-record helpers over the key tables: visit every key of a record, read
// any field as text, and fill a record with reproducible values.
#pragma once

#include <cstdint>
#include <string>

#include "config/KeyTable.h"

namespace gembroke::test {

// Calls fn(kind, element, row, keyName, index) for every key of "setting",
// all 64 channels and all 16 e-maps, in reading order. The version keys are
// not included.
template <class Fn>
void forEachRecordKey(Fn&& fn)
{
    forEachKey(settingKeys(),
               [&](const KeyRow& row, const char* key, int index) { fn(SectionKind::Setting, 0, row, key, index); });
    for (int channel = 0; channel < MaxChannels; ++channel) {
        forEachKey(channelKeys(), [&](const KeyRow& row, const char* key, int index) {
            fn(SectionKind::Channel, channel, row, key, index);
        });
    }
    for (int emap = 0; emap < MaxEmaps; ++emap) {
        forEachKey(emapKeys(), [&](const KeyRow& row, const char* key, int index) {
            fn(SectionKind::Emap, emap, row, key, index);
        });
    }
}

// An integer field as its decimal number, a text field up to its NUL (the
// whole array when there is none).
std::string fieldText(const KeyRow& row, const ConfigData& record, int element, int index);

// Sets a field directly: an integer from its decimal text, a text whole (it
// must leave room for the NUL in the field).
void setField(const KeyRow& row, ConfigData& record, int element, int index, const std::string& value);

// How long the filled texts may get.
enum class TextLimit {
    ReadSize,    // at most the key's Size-1: what a read gives back unchanged
    FieldWidth,  // at most the field's width-1: anything the record may hold
};

// Fills every keyed field (and the version bytes of a V22ConfigData) with
// values drawn from `seed`: integers over the field's whole range (the 8-bit
// range for the EightBit ones, 0 or 1 for FlagText), texts of varied length
// up to the limit, some empty, many at the limit, never starting or ending
// with a blank. The same seed gives the same record.
void fillRecord(ConfigData& record, std::uint32_t seed, TextLimit limit);

}  // namespace gembroke::test
