// What must hold for every input that the lenient readers of this program can
// meet in a damaged configuration: the Base64 codec, version texts, number
// lists and motion regions. Each check takes arbitrary bytes and returns a
// description of the first broken property, or nothing.
//
// The libFuzzer targets next to this file stop at the first such description
// (and at every sanitizer report); tests/fuzz_regression_test.cpp runs the
// seeds and every input that once failed through the same checks.
//
// The references below follow the documented reading rules with the C
// library or a plain loop, never by calling the code under test.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProgramOptions.h"
#include "codec/CBase64.h"
#include "config/ConfigData.h"
#include "conversion/ConversionTables.h"
#include "conversion/From20To22Converter.h"
#include "conversion/NumberList.h"

namespace gembroke::fuzz {

using Bytes = std::span<const std::uint8_t>;
// Empty when every property held.
using Finding = std::optional<std::string>;

// Never with a null data pointer, which the C library's mem* functions refuse
// even for zero bytes.
inline std::string_view asText(Bytes input)
{
    return input.empty() ? std::string_view("")
                         : std::string_view(reinterpret_cast<const char*>(input.data()), input.size());
}

// Printable form of a short text for a finding: control and high bytes as \xNN.
inline std::string printable(std::string_view text, std::size_t limit = 80)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            out.append("\\x").push_back(Digits[c >> 4]);
            out.push_back(Digits[c & 0x0f]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (text.size() > limit) out.append("...");
    out.push_back('"');
    return out;
}

// Takes bytes from the front of an input to steer a check; zeros once used up.
class InputCursor {
public:
    explicit InputCursor(std::string_view input) : rest_(input) {}

    std::uint8_t byte()
    {
        if (rest_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    std::string_view take(std::size_t count)
    {
        const std::string_view part = rest_.substr(0, count);
        rest_.remove_prefix(part.size());
        return part;
    }

    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// The text split at every occurrence of `separator`; n separators give n+1 parts.
inline std::vector<std::string_view> splitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// ---------------------------------------------------------------------------
// Base64

namespace detail {

inline constexpr std::string_view Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string referenceEncode(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t byte = k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u;
            group = (group << 8) | byte;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(k <= count ? Base64Alphabet[(group >> (18 - 6 * k)) & 63u] : '=');
        }
    }
    return out;
}

inline bool isSkippedBase64Char(unsigned char c) { return c == ' ' || (c >= 7 && c <= 13); }

// The six bits one character stands for: its place in the alphabet (the top
// bit of the byte ignored), 62 for anything unknown, and for '=' 63 in the
// first two places of a full group and 0 everywhere else.
inline std::uint32_t referenceSextet(unsigned char c, bool padReadsAs63)
{
    const auto low = static_cast<char>(c & 0x7f);
    if (low == '=') return padReadsAs63 ? 63u : 0u;
    const std::size_t at = Base64Alphabet.find(low);
    return at == std::string_view::npos ? 62u : static_cast<std::uint32_t>(at);
}

// Three bytes for every group of four characters left after the skipped
// ones, and three for a final partial group.
inline std::string referenceDecode(std::string_view filtered)
{
    std::string out;
    for (std::size_t i = 0; i < filtered.size(); i += 4) {
        const bool full = filtered.size() - i >= 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t sextet =
                i + k < filtered.size() ? referenceSextet(static_cast<unsigned char>(filtered[i + k]), full && k < 2)
                                        : 0u;
            group = (group << 6) | sextet;
        }
        out.push_back(static_cast<char>((group >> 16) & 0xffu));
        out.push_back(static_cast<char>((group >> 8) & 0xffu));
        out.push_back(static_cast<char>(group & 0xffu));
    }
    return out;
}

inline Finding checkDecode(CBase64& codec, std::string_view text)
{
    codec.decodeBytes(text.data(), static_cast<std::uint32_t>(text.size()));

    std::string filtered;
    for (const char c : text) {
        if (!isSkippedBase64Char(static_cast<unsigned char>(c))) filtered.push_back(c);
    }
    if (!filtered.empty() && codec.encodedCapacity() <= filtered.size()) {
        return "decode: the kept text does not fit its buffer with a NUL";
    }
    if (std::memcmp(codec.encodedText(), filtered.data(), filtered.size()) != 0 ||
        codec.encodedText()[filtered.size()] != '\0') {
        return "decode: the kept text is not the input without its skipped characters";
    }

    const std::string expected = referenceDecode(filtered);
    if (!expected.empty() && codec.plainCapacity() <= expected.size()) {
        return "decode: " + std::to_string(expected.size()) + " decoded bytes do not fit a buffer of " +
               std::to_string(codec.plainCapacity()) + " with a zero after them";
    }
    const std::uint8_t* plain = codec.plainData();
    if (std::memcmp(plain, expected.data(), expected.size()) != 0) {
        return "decode: bytes differ from the reference for " + printable(text);
    }
    if (codec.plainCapacity() > expected.size()) {
        const std::vector<std::uint8_t> zeros(codec.plainCapacity() - expected.size(), 0);
        if (std::memcmp(plain + expected.size(), zeros.data(), zeros.size()) != 0) {
            return "decode: the buffer after the decoded bytes is not all zero";
        }
    }
    return std::nullopt;
}

}  // namespace detail

// Decodes the input as it comes, then encodes it and decodes the result
// again, all with one codec so that reused buffers are exercised too.
inline Finding checkBase64(Bytes input)
{
    const std::string_view bytes = asText(input);
    CBase64 codec;
    if (Finding found = detail::checkDecode(codec, bytes)) return found;

    codec.encodeBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    const std::string expected = detail::referenceEncode(bytes);
    if (!expected.empty() && codec.encodedCapacity() <= expected.size()) {
        return "encode: the text does not fit its buffer with a NUL";
    }
    const std::string encoded(codec.encodedText());
    if (encoded != expected) {
        return "encode: " + printable(encoded) + " instead of " + printable(expected);
    }
    if (std::memcmp(codec.plainData(), bytes.data(), bytes.size()) != 0 || codec.plainData()[bytes.size()] != 0) {
        return "encode: the plain buffer does not hold the input followed by a NUL";
    }

    if (Finding found = detail::checkDecode(codec, encoded)) return found;
    const std::uint8_t* plain = codec.plainData();
    if (std::memcmp(plain, bytes.data(), bytes.size()) != 0) {
        return "round trip: decoding the encoded input does not give the input back";
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Version texts

namespace detail {

// One part as atoi reads it, cut to 19 characters and kept to its low 8
// bits. 19 characters never overflow strtoull, and its wrap of a negative
// number leaves the same low bits as the two's complement.
inline std::uint8_t referenceVersionPart(std::string_view part)
{
    const std::string cut(part.substr(0, 19));
    return static_cast<std::uint8_t>(std::strtoull(cut.c_str(), nullptr, 10) & 0xffu);
}

}  // namespace detail

inline Finding checkVersion(Bytes input)
{
    std::string_view text = asText(input);
    text = text.substr(0, text.find('\0'));  // what a command-line argument can hold
    const std::string argument(text);
    const FormatVersion version = parseVersion(argument.c_str());

    const std::size_t dot = text.find('.');
    FormatVersion expected;
    expected.major = detail::referenceVersionPart(text.substr(0, dot));
    if (dot != std::string_view::npos) {
        const std::string_view minor = text.substr(dot + 1);
        expected.minor = detail::referenceVersionPart(minor.substr(0, minor.find(' ')));
    }
    if (!(version == expected)) {
        return "parseVersion(" + printable(text) + ") gives " + std::to_string(version.major) + "." +
               std::to_string(version.minor) + " instead of " + std::to_string(expected.major) + "." +
               std::to_string(expected.minor);
    }

    // Whatever the program prints as a version reads back as that version.
    InputCursor cursor(text);
    const FormatVersion printed{cursor.byte(), cursor.byte()};
    const std::string shown = std::to_string(printed.major) + "." + std::to_string(printed.minor);
    if (!(parseVersion(shown.c_str()) == printed)) return "parseVersion(\"" + shown + "\") does not read back";
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Number lists

namespace detail {

// strtol in base 10 without its limits: digits past 32 bits wrap.
inline std::int32_t referenceListValue(std::string_view value)
{
    const std::string copy(value);  // strtoll and the loop below both stop at a NUL
    errno = 0;
    const long long wide = std::strtoll(copy.c_str(), nullptr, 10);
    if (errno != ERANGE) return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));

    // Too long for strtoll: the same characters, reduced modulo 2^32 digit by digit.
    const char* p = copy.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = (magnitude * 10u + static_cast<std::uint64_t>(*p - '0')) % (std::uint64_t{1} << 32);
    }
    const auto low = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - low : low);
}

}  // namespace detail

inline Finding checkNumberList(Bytes input)
{
    const std::string_view text = asText(input);
    const std::vector<std::string_view> values = splitAt(text, ' ');

    NumberListReader reader(text);
    NumberListReader byteReader(text);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::int32_t expected = detail::referenceListValue(values[i]);
        const std::int32_t read = reader.next();
        if (read != expected) {
            return "value " + std::to_string(i) + " " + printable(values[i]) + " reads as " + std::to_string(read) +
                   " instead of " + std::to_string(expected);
        }
        if (byteReader.nextByte() != static_cast<std::uint8_t>(expected)) {
            return "value " + std::to_string(i) + " " + printable(values[i]) + " does not keep its low 8 bits";
        }
    }
    for (int surplus = 0; surplus < 3; ++surplus) {
        if (reader.next() != 0) return "a value asked for after the end of the list is not 0";
    }

    // A field without its NUL is read up to its end and not beyond.
    char field[16];
    const std::size_t copied = text.size() < sizeof field ? text.size() : sizeof field;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), copied);
    const std::string_view inField = fieldText(field);
    const std::string_view head = text.substr(0, copied);
    if (inField != head.substr(0, head.find('\0'))) return "fieldText does not stop at the NUL or the field's end";
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Motion regions and schedules

namespace detail {

// The 2.2 text of one channel: eight numbers per area, single blanks between.
inline Finding checkAreaText(std::string_view text, const MotionArea (&areas)[MotionAreasPerChannel], int channel)
{
    std::string expected;
    for (const MotionArea& area : areas) {
        const long long fields[] = {area.enabled, area.paramA, area.paramB, area.level,
                                    area.left,    area.top,    area.right,  area.bottom};
        for (const long long field : fields) {
            if (!expected.empty()) expected.push_back(' ');
            expected.append(std::to_string(field));
        }
    }
    if (text != expected) {
        return "channel " + std::to_string(channel) + " 2.2 text is " + printable(text, 300) + " instead of " +
               printable(expected, 300);
    }
    return std::nullopt;
}

inline bool sameArea(const MotionArea& a, const MotionArea& b)
{
    return a.enabled == b.enabled && a.paramA == b.paramA && a.paramB == b.paramB && a.level == b.level &&
           a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string describe(const MotionArea& a)
{
    return "{" + std::to_string(a.enabled) + " " + std::to_string(a.paramA) + " " + std::to_string(a.paramB) + " " +
           std::to_string(a.level) + " " + std::to_string(a.left) + " " + std::to_string(a.top) + " " +
           std::to_string(a.right) + " " + std::to_string(a.bottom) + "}";
}

// The one area a 2.0 grid of 8 x 8 cells (76 x 45 units each) becomes: the
// smallest rectangle of whole cells around every cell whose value has
// non-zero low 8 bits.
inline MotionArea referenceGridArea(const std::vector<std::int32_t>& cells, std::uint8_t motsmart)
{
    int top = 8, bottom = -1, left = 8, right = -1;
    for (int cell = 0; cell < 64; ++cell) {
        const auto at = static_cast<std::size_t>(cell);
        if (at >= cells.size() || static_cast<std::uint8_t>(cells[at]) == 0) continue;
        const int row = cell / 8;
        const int column = cell % 8;
        top = row < top ? row : top;
        bottom = row > bottom ? row : bottom;
        left = column < left ? column : left;
        right = column > right ? column : right;
    }
    if (bottom < 0) return MotionArea{};
    return MotionArea{
        1, 12, 97, static_cast<std::uint8_t>(100 - motsmart), left * 76, top * 45, (right + 1) * 76, (bottom + 1) * 45};
}

template <std::size_t Width>
void putText(char (&field)[Width], std::string_view text)
{
    const std::size_t length = text.size() < Width - 1 ? text.size() : Width - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// Every channel from the first gets one record, and those past the input an
// empty one, so that nothing of an earlier input is left over.
inline void fillMotionRecords(V21ConfigData& data, const std::vector<std::string_view>& records)
{
    for (std::size_t k = 0; k < static_cast<std::size_t>(MaxChannels); ++k) {
        InputCursor cursor(k < records.size() ? records[k] : std::string_view(""));
        ChannelSchedule& schedule = data.channelSchedule[k];
        schedule.motsmart = cursor.byte();
        putText(schedule.motregion, cursor.rest());
        putText(schedule.sch_onoff, cursor.rest());
        putText(schedule.schweekday, cursor.rest());
        putText(schedule.mot_onoff, cursor.rest());
        putText(schedule.motweekday, cursor.rest());
    }
}

// What each checked channel's field holds, read by the reference rules.
inline std::vector<std::vector<std::int32_t>> referenceFieldValues(const V21ConfigData& data, int checked)
{
    std::vector<std::vector<std::int32_t>> fieldValues;
    for (int k = 0; k < checked; ++k) {
        std::vector<std::int32_t> values;
        for (const std::string_view value : splitAt(fieldText(data.channelSchedule[k].motregion), ' ')) {
            values.push_back(referenceListValue(value));
        }
        values.resize(144, 0);  // the longest list asked for; missing values read as 0
        fieldValues.push_back(std::move(values));
    }
    return fieldValues;
}

// 2.0: the grid becomes the first area and leaves the others empty.
inline Finding checkAreasFrom20(From20To22Converter& from20, const V21ConfigData& data, V22ConfigData& output,
                                MotionAreaTable& areas, const std::vector<std::vector<std::int32_t>>& fieldValues,
                                int checked)
{
    from20.parseMotionRegions(data, areas);
    for (int k = 0; k < checked; ++k) {
        const auto at = static_cast<std::size_t>(k);
        const MotionArea expected = referenceGridArea(fieldValues[at], data.channelSchedule[at].motsmart);
        for (int a = 0; a < MotionAreasPerChannel; ++a) {
            const MotionArea& want = a == 0 ? expected : MotionArea{};
            if (!sameArea(areas.area[k][a], want)) {
                return "2.0 channel " + std::to_string(k) + " area " + std::to_string(a) + " is " +
                       describe(areas.area[k][a]) + " instead of " + describe(want);
            }
        }
    }
    from20.formatMotionRegions(output, areas);
    for (int k = 0; k < checked; ++k) {
        if (Finding found = checkAreaText(fieldText(output.channelSchedule[k].motregion), areas.area[k], k)) {
            return "2.0 " + *found;
        }
    }
    return std::nullopt;
}

// Schedules: 8, 64, 8 and 64 bytes per channel from the four lists.
inline Finding checkSchedules(From20To22Converter& from20, const V21ConfigData& data, ScheduleTable& schedules,
                              const std::vector<std::vector<std::int32_t>>& fieldValues, int checked)
{
    from20.parseSchedules(data, schedules);
    for (int k = 0; k < checked; ++k) {
        const std::vector<std::int32_t>& values = fieldValues[static_cast<std::size_t>(k)];
        const std::size_t lengths[] = {8, 64, 8, 64};
        std::size_t at = 0;
        for (const std::size_t length : lengths) {
            for (std::size_t i = 0; i < length; ++i, ++at) {
                if (schedules.channel[k][at] != static_cast<std::uint8_t>(values[i])) {
                    return "schedule channel " + std::to_string(k) + " byte " + std::to_string(at) + " is " +
                           std::to_string(schedules.channel[k][at]) + " instead of " +
                           std::to_string(static_cast<std::uint8_t>(values[i]));
                }
            }
        }
    }
    return std::nullopt;
}

// 2.1: four areas of seven numbers each; the level comes with the 2.2 text.
inline Finding checkAreasFrom21(const V21ConfigData& data, V22ConfigData& output, MotionAreaTable& areas,
                                const std::vector<std::vector<std::int32_t>>& fieldValues, int checked)
{
    From21To22Converter from21;
    from21.parseMotionRegions(data, areas);
    for (int k = 0; k < checked; ++k) {
        const std::vector<std::int32_t>& values = fieldValues[static_cast<std::size_t>(k)];
        for (int a = 0; a < MotionAreasPerChannel; ++a) {
            const auto base = static_cast<std::size_t>(7 * a);
            const MotionArea& got = areas.area[k][a];
            const MotionArea want{static_cast<std::uint8_t>(values[base]),
                                  static_cast<std::uint8_t>(values[base + 1]),
                                  static_cast<std::uint8_t>(values[base + 2]),
                                  got.level,
                                  values[base + 3],
                                  values[base + 4],
                                  values[base + 5],
                                  values[base + 6]};
            if (!sameArea(got, want)) {
                return "2.1 channel " + std::to_string(k) + " area " + std::to_string(a) + " is " +
                       describe(areas.area[k][a]) + " instead of " + describe(want);
            }
        }
    }
    from21.formatMotionRegions(output, areas);
    for (int k = 0; k < checked; ++k) {
        for (const MotionArea& area : areas.area[k]) {
            if (area.level != (area.enabled != 0 ? 70 : 0)) {
                return "2.1 channel " + std::to_string(k) + " gets level " + std::to_string(area.level);
            }
        }
        if (Finding found = checkAreaText(fieldText(output.channelSchedule[k].motregion), areas.area[k], k)) {
            return "2.1 " + *found;
        }
    }
    return std::nullopt;
}

}  // namespace detail

// The input is one record per line, one per channel from the first: a byte
// for the 2.0 sensitivity (motsmart), then the text of the motion region
// field, which also serves as the four schedule lists of that channel.
inline Finding checkMotionRegions(Bytes input)
{
    // The records and tables are large: made once and overwritten by every
    // call, since fresh pages for each input would cost more than the check.
    struct Scratch {
        V21ConfigData oldRecord;
        V22ConfigData newRecord;
        MotionAreaTable areas;
        ScheduleTable schedules;
    };
    static const std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>();

    const std::vector<std::string_view> records = splitAt(asText(input), '\n');
    detail::fillMotionRecords(scratch->oldRecord, records);
    // Channels past the input all hold the same empty texts: one of them is
    // checked for all.
    const int checked =
        records.size() < static_cast<std::size_t>(MaxChannels) ? static_cast<int>(records.size()) + 1 : MaxChannels;
    const std::vector<std::vector<std::int32_t>> fieldValues =
        detail::referenceFieldValues(scratch->oldRecord, checked);

    From20To22Converter from20;
    if (Finding found = detail::checkAreasFrom20(from20, scratch->oldRecord, scratch->newRecord, scratch->areas,
                                                 fieldValues, checked)) {
        return found;
    }
    if (Finding found = detail::checkSchedules(from20, scratch->oldRecord, scratch->schedules, fieldValues, checked)) {
        return found;
    }
    return detail::checkAreasFrom21(scratch->oldRecord, scratch->newRecord, scratch->areas, fieldValues, checked);
}

}  // namespace gembroke::fuzz
