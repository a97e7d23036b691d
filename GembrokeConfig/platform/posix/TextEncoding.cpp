/*
 * Converts text held as bytes between Windows-1252, UTF-8 and UTF-16LE, and tests for ASCII and
 * strict UTF-8. Conversions go through a code point: a decoding helper yields a char32_t and an
 * appending or mapping helper writes it in the target form, while long ASCII runs skip that step
 * where it pays. UTF-16 travels in a byte string, two bytes per unit with the low byte first.
 * Malformed UTF-8 makes a conversion to UTF-16 fail, whereas a character that Windows-1252 lacks
 * becomes '?'.
 */
#include "platform/posix/TextEncoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace gembroke::platform::posix {

namespace {

// The characters of 0x80 to 0x9F in Windows-1252; the rest of the code page
// is Latin-1.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t ansiCharacter(char byte)
{
    // Unsigned first: where char is signed, byte 0x80 would be negative and miss the table. It
    // gives 0x20AC, and a byte without a character, such as 0x81, maps to itself, so every byte
    // survives a round trip through ansiByte.
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 && value < 0xA0) return HighControls[value - 0x80];
    return value;
}

char ansiByte(char32_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character < 0x100)) return static_cast<char>(character);
    // The table searched backwards: 0x20AC sits at index 0 and gives byte 0x80. U+0080 is not in
    // it and ends as '?', as does a lone surrogate.
    for (std::size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == character) return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Takes any code point up to 0x10FFFF without checking it: 0x20AC becomes E2 82 AC. A lone
// surrogate is written as three bytes too, which isStrictUtf8 refuses but appendUtf16 reads back.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUnit(std::string& out, char32_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

void appendCodePointUtf16(std::string& out, char32_t c)
{
    if (c < 0x10000) {
        appendUnit(out, c);
    } else {
        // 0x1F600 leaves 0xF600 here; its upper ten bits give 0xD83D, its lower ten 0xDE00.
        c -= 0x10000;
        appendUnit(out, 0xD800 + (c >> 10));
        appendUnit(out, 0xDC00 + (c & 0x3FF));
    }
}

// Walks UTF-16LE text code point by code point; a surrogate that has no
// partner comes out on its own.
template <typename Visit>
void forEachUtf16(std::string_view utf16, Visit visit)
{
    auto unitAt = [&utf16](std::size_t at) {
        return static_cast<char32_t>(static_cast<unsigned char>(utf16[at]) |
                                     (static_cast<unsigned char>(utf16[at + 1]) << 8));
    };
    // Rounded down to whole units, since unitAt reads two bytes unchecked: of five bytes the last
    // is ignored.
    const std::size_t end = utf16.size() & ~std::size_t{1};
    for (std::size_t at = 0; at < end; at += 2) {
        const char32_t unit = unitAt(at);
        if (unit >= 0xD800 && unit < 0xDC00 && at + 2 < end) {
            const char32_t next = unitAt(at + 2);
            if (next >= 0xDC00 && next < 0xE000) {
                visit(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // Skips the low surrogate; the loop's own step skips the high one.
                at += 2;
                continue;
            }
        }
        visit(unit);
    }
}

// Decodes one UTF-8 sequence at text[at]; null when it is not one. Strict
// refuses surrogates as well.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at, bool strict)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t c = 0;
    // The least value that needs this length. It refuses overlong forms: C0 80 decodes to 0, below
    // 0x80.
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1Fu;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0Fu;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < smallest || c > 0x10FFFF) return std::nullopt;
    if (strict && c >= 0xD800 && c < 0xE000) return std::nullopt;
    // Moved only on success, so after a failure the caller still stands at the lead byte.
    at += length;
    return c;
}

// The number of ASCII bytes text starts with, eight at a time where it can.
std::size_t asciiPrefix(std::string_view text)
{
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        // Tests the top bit of all eight bytes at once, in either byte order. The loop below then
        // finds which byte it was.
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

}  // namespace

bool isAscii(std::string_view text) { return asciiPrefix(text) == text.size(); }

std::string ansiToUtf8(std::string_view ansi)
{
    std::string out;
    out.reserve(ansi.size());
    for (char byte : ansi) appendUtf8(out, ansiCharacter(byte));
    return out;
}

std::string ansiToUtf16(std::string_view ansi)
{
    std::string out;
    out.reserve(ansi.size() * 2);
    for (char byte : ansi) appendUnit(out, ansiCharacter(byte));
    return out;
}

std::string utf16ToAnsi(std::string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() / 2);
    forEachUtf16(utf16, [&out](char32_t c) { out.push_back(ansiByte(c)); });
    return out;
}

std::string utf16ToUtf8(std::string_view utf16)
{
    std::string out;
    // Enough for pure ASCII; other units take up to three bytes each, and the string grows.
    out.reserve(utf16.size() / 2);
    // Runs of ASCII (a whole file, mostly) go in blocks, without a call per
    // character.
    const std::size_t end = utf16.size() & ~std::size_t{1};
    std::size_t at = 0;
    char ascii[256];
    while (at < end) {
        std::size_t count = 0;
        while (at < end && count < sizeof ascii && utf16[at + 1] == '\0' &&
               static_cast<unsigned char>(utf16[at]) < 0x80) {
            ascii[count++] = utf16[at];
            at += 2;
        }
        out.append(ascii, count);
        // A full block says nothing about what follows, so look for more ASCII first: a run of 300
        // goes as 256 and then 44.
        if (count == sizeof ascii) continue;
        std::size_t other = at;
        while (other < end && !(utf16[other + 1] == '\0' && static_cast<unsigned char>(utf16[other]) < 0x80)) {
            other += 2;
        }
        // A surrogate pair is never split: its units are both outside ASCII.
        forEachUtf16(utf16.substr(at, other - at), [&out](char32_t c) { appendUtf8(out, c); });
        at = other;
    }
    return out;
}

// On failure `out` keeps what was converted before the bad sequence; utf8ToUtf16 discards it.
bool appendUtf16(std::string& out, std::string_view utf8)
{
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t ascii = asciiPrefix(utf8.substr(at));
        const std::size_t start = out.size();
        out.resize(start + ascii * 2);
        // Taken after the resize, which may move the buffer.
        char* to = out.data() + start;
        for (std::size_t i = 0; i < ascii; ++i) {
            to[2 * i] = utf8[at + i];
            to[2 * i + 1] = '\0';
        }
        at += ascii;
        // decodeUtf8 reads text[at] unchecked, so it must not be called at the end.
        if (at == utf8.size()) break;
        const std::optional<char32_t> c = decodeUtf8(utf8, at, false);
        if (!c) return false;
        appendCodePointUtf16(out, *c);
    }
    return true;
}

std::optional<std::string> utf8ToUtf16(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    if (!appendUtf16(out, utf8)) return std::nullopt;
    return out;
}

// Works in place: each step reads at least one byte and writes exactly one, so `to` never
// overtakes `at`. 41 E2 82 AC becomes 41 80, and the resize cuts off the rest.
void replaceUtf8WithAnsi(std::string& text)
{
    std::size_t to = asciiPrefix(text);
    for (std::size_t at = to; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            text[to++] = text[at++];
            continue;
        }
        const std::optional<char32_t> c = decodeUtf8(text, at, false);
        if (!c) {
            // Not UTF-8 after all: one '?' per byte, never a loop.
            text[to++] = '?';
            ++at;
            continue;
        }
        text[to++] = ansiByte(*c);
    }
    text.resize(to);
}

// Overlong forms, surrogates and truncated sequences all fail; empty text passes.
bool isStrictUtf8(std::string_view text)
{
    for (std::size_t at = asciiPrefix(text); at < text.size();) {
        if (!decodeUtf8(text, at, true)) return false;
    }
    return true;
}

}  // namespace gembroke::platform::posix
