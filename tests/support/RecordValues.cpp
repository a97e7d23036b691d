/*
 * Reads, writes and fills configuration fields through the key tables. A row resolves to either a
 * character span or an integer pointer, and the visitors pick the text or number branch from that
 * type. Filling passes one generator by reference through each key in turn, so the visiting order
 * decides the values as much as the seed does.
 */
#include "support/RecordValues.h"

#include <cstring>
#include <random>
#include <stdexcept>
#include <variant>

namespace gembroke::test {

std::string fieldText(const KeyRow& row, const ConfigData& record, int element, int index)
{
    return std::visit(
        [](auto field) -> std::string {
            if constexpr (std::is_same_v<decltype(field), std::span<const char>>) {
                const void* end = std::memchr(field.data(), '\0', field.size());
                const std::size_t length = end == nullptr
                                               ? field.size()
                                               : static_cast<std::size_t>(static_cast<const char*>(end) - field.data());
                return std::string(field.data(), length);
            } else {
                return std::to_string(static_cast<long>(*field));
            }
        },
        row.view(record, element, index));
}

void setField(const KeyRow& row, ConfigData& record, int element, int index, const std::string& value)
{
    // An integer beyond the field's range wraps silently: "256" stores 0 in an 8-bit field. Text
    // without a leading number makes std::stol throw.
    std::visit(
        [&](auto field) {
            if constexpr (std::is_same_v<decltype(field), std::span<char>>) {
                // Equal length is refused too, because the NUL needs a byte: 8 bytes hold at most
                // 7 characters. Throwing before the copy leaves the field untouched.
                if (value.size() >= field.size()) throw std::length_error("text does not fit " + value);
                std::memcpy(field.data(), value.c_str(), value.size() + 1);
            } else {
                using Value = std::remove_pointer_t<decltype(field)>;
                *field = static_cast<Value>(std::stol(value));
            }
        },
        row.locate(record, element, index));
}

namespace {

// Printable characters including the ones a format string or a path would
// treat specially; a blank only ever inside a text.
constexpr char TextCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%\\:.-_ ";

std::string randomText(std::mt19937& random, std::size_t limit)
{
    std::size_t length = 0;
    // A quarter of the texts are empty and a quarter exactly at the limit; the rest fall anywhere
    // from 0 to the limit inclusive.
    switch (random() % 4) {
    case 0:
        length = 0;
        break;
    case 1:
        length = limit;
        break;
    default:
        length = limit == 0 ? 0 : random() % (limit + 1);
        break;
    }
    std::string text(length, 'x');
    // The minus 1 leaves out the literal's own NUL, which would cut a text short when read back.
    for (char& c : text) c = TextCharacters[random() % (sizeof TextCharacters - 1)];
    if (!text.empty()) {
        // Blanks at either end are not kept by an INI file.
        if (text.front() == ' ') text.front() = 'F';
        // A lone blank has already become 'F' here, so it stays 'F'.
        if (text.back() == ' ') text.back() = 'L';
    }
    return text;
}

void fillField(std::mt19937& random, const KeyRow& row, ConfigData& record, int element, int index, TextLimit limit)
{
    switch (row.type) {
    case FieldType::Text:
        setField(row, record, element, index,
                 randomText(random, (limit == TextLimit::ReadSize ? row.size : row.width) - 1));
        return;
    case FieldType::UInt8:
        setField(row, record, element, index, std::to_string(random() % 256));
        return;
    case FieldType::UInt16:
        setField(row, record, element, index, std::to_string(random() % (row.has(KeyRule::EightBit) ? 256 : 65536)));
        return;
    case FieldType::Int32:
        // The cast folds the upper half of the draws into negatives: 4294967295 becomes -1.
        setField(row, record, element, index,
                 row.has(KeyRule::FlagText) ? std::to_string(random() % 2)
                                            : std::to_string(static_cast<std::int32_t>(random())));
        return;
    }
}

}  // namespace

void fillRecord(ConfigData& record, std::uint32_t seed, TextLimit limit)
{
    std::mt19937 random(seed);
    forEachRecordKey([&](SectionKind, int element, const KeyRow& row, const char*, int index) {
        fillField(random, row, record, element, index, limit);
    });
    // Drawn last, so one seed gives the shared keys the same values with or without version keys.
    if (dynamic_cast<V22ConfigData*>(&record) != nullptr) {
        forEachKey(versionKeys(),
                   [&](const KeyRow& row, const char*, int index) { fillField(random, row, record, 0, index, limit); });
    }
}

}  // namespace gembroke::test
