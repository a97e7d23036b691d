// The in-memory record: what a new one holds, and that the key tables cover
// every field of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "config/ConfigData.h"
#include "config/KeyTable.h"
#include "support/RecordValues.h"

namespace gembroke {
namespace {

using test::fieldText;
using test::forEachRecordKey;

// A record's texts are emptied by their NUL alone, so a new record must read
// as zeros and empty texts whatever its memory held before.
TEST(ConfigRecord, NewRecordReadsAsZerosAndEmptyTextsWhateverItsMemoryHeld)
{
    auto memory = std::make_unique<unsigned char[]>(sizeof(V22ConfigData));
    std::fill_n(memory.get(), sizeof(V22ConfigData), static_cast<unsigned char>(0xA5));
    auto* record = ::new (memory.get()) V22ConfigData;
    const auto expectEmpty = [&](const KeyRow& row, int element, const char* key, int index) {
        EXPECT_EQ(fieldText(row, *record, element, index), row.type == FieldType::Text ? "" : "0")
            << key << " of element " << element;
    };
    forEachRecordKey([&](SectionKind, int element, const KeyRow& row, const char* key, int index) {
        expectEmpty(row, element, key, index);
    });
    forEachKey(versionKeys(), [&](const KeyRow& row, const char* key, int index) { expectEmpty(row, 0, key, index); });
    record->~V22ConfigData();
}

// Only the fields with a key are read, written and emptied in a new record,
// so no stretch of the record as long as its alignment may lie outside them
// (shorter ones are padding).
TEST(ConfigRecord, EveryFieldHasAKey)
{
    auto record = std::make_unique<V22ConfigData>();
    const auto* base = reinterpret_cast<const char*>(record.get());
    std::vector<bool> keyed(sizeof(V22ConfigData), false);
    const auto mark = [&](const void* field, std::size_t size) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(field) - base);
        std::fill_n(keyed.begin() + static_cast<std::ptrdiff_t>(at), size, true);
    };
    const auto markRow = [&](const KeyRow& row, int element, int index) {
        std::visit(
            [&](auto field) {
                if constexpr (std::is_same_v<decltype(field), std::span<const char>>) {
                    mark(field.data(), field.size());
                } else {
                    mark(field, sizeof *field);
                }
            },
            row.view(*record, element, index));
    };
    forEachRecordKey(
        [&](SectionKind, int element, const KeyRow& row, const char*, int index) { markRow(row, element, index); });
    forEachKey(versionKeys(), [&](const KeyRow& row, const char*, int index) { markRow(row, 0, index); });
    mark(record->listDelimiter, sizeof record->listDelimiter);

    // What comes before the first field is the class's own (its virtual table).
    std::size_t at = static_cast<std::size_t>(record->listDelimiter - base);
    while (at < keyed.size()) {
        const std::size_t gapStart = at;
        while (at < keyed.size() && !keyed[at]) ++at;
        EXPECT_LT(at - gapStart, alignof(V22ConfigData)) << "no key for the bytes from offset " << gapStart;
        while (at < keyed.size() && keyed[at]) ++at;
    }
}

}  // namespace
}  // namespace gembroke
