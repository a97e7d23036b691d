// The keys of a stored configuration, one table per section. Each row ties a
// key to the record field it fills, with the field's kind and width taken from
// the field's own type, so that reading, writing and copying all go through
// the same list and cannot disagree about it. Adding a key is adding a row in
// KeyTable.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "config/ConfigData.h"

namespace gembroke {

// The largest Size any text key hands to readString; readers need a scratch
// buffer of one character more.
inline constexpr std::size_t MaxReadSize = 8192;

// Defaults of the schedule switch and week texts.
inline constexpr char SwitchDefault[] = "0 0 0 0 0 0 0 0 ";
inline constexpr char WeekDefault[] =
    "0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 "
    "0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0 0 0 23 59 0 0 0 0";

enum class FieldType : std::uint8_t { UInt8, UInt16, Int32, Text };

// The exceptions to the plain rules; each is set on the rows it concerns.
enum class KeyRule : std::uint8_t {
    Plain = 0,
    NotIn22 = 1u << 0,    // read, but format 2.2 no longer writes or carries it
    EightBit = 1u << 1,   // a 16-bit field the application only ever held 8 bits of
    FlagText = 1u << 2,   // written as "1" or "0", whatever nonzero value it holds
    NotCopied = 1u << 3,  // written, but set by its own conversion step, not copied
};

constexpr KeyRule operator|(KeyRule a, KeyRule b)
{
    return static_cast<KeyRule>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Where one field lives in one record: a pointer to an integer of the field's
// width, or the whole character array of a text field.
using FieldRef = std::variant<std::uint8_t*, std::uint16_t*, std::int32_t*, std::span<char>>;
using ConstFieldRef =
    std::variant<const std::uint8_t*, const std::uint16_t*, const std::int32_t*, std::span<const char>>;

// Where the text of a field as format 2.2 writes it is made: an integer's
// digits, or the characters of a text field that lacks its NUL.
struct WrittenText {
    char number[16];
    std::string unterminated;
};

struct KeyRow {
    // The key name; for a repeated row the name's stem, to which each key
    // adds its 1-based number in two digits ("RecPath" -> RecPath01..RecPath12).
    const char* key;
    std::size_t keyLength;  // of `key`, so that no value's path measures it
    FieldType type;
    std::size_t width;  // characters of a text field, NUL included; 0 for integers
    int repeat;         // number of keys the row stands for (RecPath: 12)
    int defaultInt;
    const char* defaultText;    // null for integer keys
    std::size_t defaultLength;  // of defaultText
    std::size_t size;           // readString's capacity; the text keeps at most size-1
    KeyRule rules;
    // `element` selects the channel or e-map (0-based; ignored for "setting"),
    // `index` the repeat (0-based; 0 for plain rows).
    FieldRef (*locate)(ConfigData& record, int element, int index);
    ConstFieldRef (*view)(const ConfigData& record, int element, int index);
    // The same places without the variant, for the reads of every value:
    // stores an integer as storeInt does (null for a text row), and the
    // characters of a text field (null for an integer row).
    void (*storeNumber)(const KeyRow& row, ConfigData& record, int element, int index, int value);
    std::span<char> (*textField)(ConfigData& record, int element, int index);
    // Copies the field from `in` to `out` (see copyTransferredFields); false
    // for a text without its NUL, whose copy is left empty.
    bool (*copy)(const ConfigData& in, ConfigData& out, int element, int index);
    // The field as format 2.2 writes it: a text field's characters, an
    // integer's decimal digits ("1" or "0" for FlagText). NUL-terminated
    // behind the view; valid until `scratch` is used again.
    std::string_view (*written)(const KeyRow& row, const ConfigData& record, int element, int index,
                                WrittenText& scratch);

    constexpr bool has(KeyRule rule) const { return (static_cast<unsigned>(rules) & static_cast<unsigned>(rule)) != 0; }
    constexpr bool writtenIn22() const { return !has(KeyRule::NotIn22); }
    constexpr bool copied() const { return writtenIn22() && !has(KeyRule::NotCopied); }
    std::string_view keyName() const { return {key, keyLength}; }
    std::string_view defaultTextView() const { return {defaultText, defaultLength}; }
};

enum class SectionKind : std::uint8_t { Setting, Channel, Emap };

// Rows in reading order, which is also the order 2.2 writes them in.
std::span<const KeyRow> settingKeys();
std::span<const KeyRow> channelKeys();
std::span<const KeyRow> emapKeys();
// "minorVersion" and "majorVersion" of section "setting": fields of
// V22ConfigData only, written before every other key, read only by the 2.2
// reader. Locating them in any other record throws std::bad_cast.
std::span<const KeyRow> versionKeys();

// "setting", "Channel%02d" or "Emap%02d" for the 0-based element.
std::string sectionName(SectionKind kind, int element);

// The key name of repeat `index` of a repeated row, cut to capacity-1
// characters and NUL-terminated; returns the characters placed.
std::size_t expandKeyName(const KeyRow& row, int index, char* name, std::size_t capacity);

// Calls fn(row, keyName, index) for every key the rows stand for, in order,
// with a repeated row expanded in place (RecPath01 .. RecPath12). The name is
// a view with its length, NUL-terminated behind it.
template <class Fn>
void forEachKeyName(std::span<const KeyRow> rows, Fn&& fn)
{
    for (const KeyRow& row : rows) {
        if (row.repeat == 1) {
            fn(row, row.keyName(), 0);
            continue;
        }
        for (int index = 0; index < row.repeat; ++index) {
            char name[64];
            const std::size_t length = expandKeyName(row, index, name, sizeof name);
            fn(row, std::string_view(name, length), index);
        }
    }
}

// forEachKeyName with the name as a C string.
template <class Fn>
void forEachKey(std::span<const KeyRow> rows, Fn&& fn)
{
    forEachKeyName(rows, [&fn](const KeyRow& row, std::string_view name, int index) {
        fn(row, static_cast<const char*>(name.data()), index);
    });
}

// Stores an integer as read, narrowed to the field: modulo 256 for 8-bit
// fields and for the EightBit ones, modulo 65536 for other 16-bit fields.
void storeInt(const KeyRow& row, ConfigData& record, int element, int index, int value);

// Stores a text as read, cut to the row's size-1 characters, NUL-terminated.
void storeText(const KeyRow& row, ConfigData& record, int element, int index, std::string_view text);

// Called for a text field whose source holds no NUL within its width; `number`
// is the 1-based channel or e-map number (0 for "setting"), `key` the key name.
using CopyFailureHandler = std::function<void(SectionKind kind, int number, const char* key)>;

// Copies every field that format 2.2 takes over unchanged, in the order the
// 2.2 writer writes them: the "setting" keys (without nChConfigNum), the
// channels below out.nChConfigNum (at most 64), all 16 e-maps whatever their
// names. A text is copied only when it fits its destination with its NUL;
// otherwise the destination is emptied, `onFailure` is told and the copy goes on.
void copyTransferredFields(const ConfigData& in, ConfigData& out, const CopyFailureHandler& onFailure);

}  // namespace gembroke
