// Small pieces of text scanning that the INI engine, the registry file
// parser and the number and console helpers share: lines with any of CR, LF
// and CRLF as their end, trimming by a caller's idea of a blank, and hex
// digits. Each reader keeps its own rules (which characters are blanks, what
// a line means); only the mechanics are here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gembroke::scan {

// The first byte in [from, end) that is one of `wanted`, or `end`; sixteen
// bytes at a time where the processor has SSE2 (every x86-64 one does).
template <class... Wanted>
inline const char* findFirstOf(const char* from, const char* end, Wanted... wanted)
{
#if defined(__SSE2__)
    for (; end - from >= 16; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int hits = _mm_movemask_epi8((... | _mm_cmpeq_epi8(block, _mm_set1_epi8(wanted))));
        if (hits != 0) return from + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    for (; from < end; ++from) {
        if (((*from == wanted) || ...)) return from;
    }
    return end;
}

// The first `wanted` in [from, end), or null: memchr, except that the Windows
// build does not call its C library's. Wine's msvcrt compares a byte at a
// time, which made finding the headers of a large file take longer than
// everything else the conversion does.
inline const char* findByte(const char* from, const char* end, char wanted)
{
#if defined(_WIN32)
    const char* found = findFirstOf(from, end, wanted);
    return found < end ? found : nullptr;
#else
    return from < end ? static_cast<const char*>(std::memchr(from, wanted, static_cast<std::size_t>(end - from)))
                      : nullptr;
#endif
}

// The first CR or LF in [from, end), or `end`: one pass for both, where two
// memchr calls a line cost several times as much on short lines.
inline const char* findLineEnd(const char* from, const char* end) { return findFirstOf(from, end, '\r', '\n'); }

// Blanks between the parts of a registry file line. (The INI engine has its
// own: Windows skips the vertical tab there too.)
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

template <class Blank>
constexpr std::string_view trimLeft(std::string_view text, Blank blank)
{
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    return text.substr(first);
}

template <class Blank>
constexpr std::string_view trimRight(std::string_view text, Blank blank)
{
    std::size_t size = text.size();
    while (size > 0 && blank(text[size - 1])) --size;
    return text.substr(0, size);
}

template <class Blank>
constexpr std::string_view trim(std::string_view text, Blank blank)
{
    return trimRight(trimLeft(text, blank), blank);
}

// Lower case, as regedit writes them.
constexpr std::string_view HexDigits = "0123456789abcdef";

// The value of a hex digit of either case; -1 for any other character.
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class LineEnd : std::uint8_t { None, Lf, Cr, CrLf };

struct Line {
    std::string_view text;  // without the line end
    LineEnd end = LineEnd::None;
};

// The bytes of a line end; none for LineEnd::None.
constexpr std::string_view lineEndBytes(LineEnd end)
{
    switch (end) {
    case LineEnd::Lf:
        return "\n";
    case LineEnd::Cr:
        return "\r";
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::None:
        break;
    }
    return {};
}

// The line end that starts at `stop` (a CR or LF that findLineEnd found, or
// `end`): which one it is, and how many bytes it takes. A CR followed by an
// LF is one CRLF.
struct LineEndAt {
    LineEnd end;
    std::size_t size;
};
inline LineEndAt lineEndAt(const char* stop, const char* end)
{
    if (stop == end) return {LineEnd::None, 0};
    if (*stop == '\n') return {LineEnd::Lf, 1};
    if (stop + 1 < end && stop[1] == '\n') return {LineEnd::CrLf, 2};
    return {LineEnd::Cr, 1};
}

// Splits text into lines, any of CR, LF and CRLF ending one; a text that
// ends in a line end has no empty line after it.
class LineScanner {
public:
    explicit LineScanner(std::string_view text, std::size_t position = 0) : text_(text), pos_(position) {}

    bool done() const { return pos_ >= text_.size(); }
    std::size_t position() const { return pos_; }

    // The line at the current position; the scan moves past it and its end.
    Line next()
    {
        const char* start = text_.data() + pos_;
        const char* end = text_.data() + text_.size();
        const char* stop = findLineEnd(start, end);
        const LineEndAt lineEnd = lineEndAt(stop, end);
        pos_ = static_cast<std::size_t>(stop - text_.data()) + lineEnd.size;
        return {std::string_view(start, static_cast<std::size_t>(stop - start)), lineEnd.end};
    }

private:
    std::string_view text_;
    std::size_t pos_;
};

}  // namespace gembroke::scan
