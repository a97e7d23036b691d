#include "platform/posix/RegistryValueText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/posix/TextEncoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gembroke::platform::posix::regtext {

namespace {

using scan::hexDigit;
using scan::HexDigits;

// Reads a quoted string starting at text[at] == '"', undoing \\, \", \n and
// \r. On success `at` is just past the closing quote.
bool readQuoted(std::string_view text, std::size_t& at, std::string& out, std::string& reason)
{
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c == '\\') {
            const char next = at + 1 < text.size() ? text[at + 1] : '\0';
            if (next == '\\' || next == '"' || next == 'n' || next == 'r') {
                out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
                ++at;
                continue;
            }
            reason = "a backslash in a quoted text must be followed by \\, \", n or r";
            return false;
        }
        out.push_back(c);
    }
    reason = "a quoted text has no closing quote";
    return false;
}

// Comma-separated bytes of two hex digits (or one); blanks around them and a
// comma at the very end are allowed.
bool readHexBytes(std::string_view text, std::string& out)
{
    for (;;) {
        text = scan::trimLeft(text, scan::isBlank);
        if (text.empty()) return true;
        int byte = 0;
        int digits = 0;
        for (; digits < 2 && !text.empty() && hexDigit(text.front()) >= 0; ++digits, text.remove_prefix(1)) {
            byte = byte * 16 + hexDigit(text.front());
        }
        if (digits == 0) return false;
        out.push_back(static_cast<char>(byte));
        text = scan::trimLeft(text, scan::isBlank);
        if (text.empty()) return true;
        if (text.front() != ',') return false;
        text.remove_prefix(1);
    }
}

// A number of 1 to 8 hex digits, as a dword's data and a hex(type) are.
bool readHexNumber(std::string_view digits, std::uint32_t& number)
{
    if (digits.empty() || digits.size() > 8) return false;
    number = 0;
    for (char c : digits) {
        if (hexDigit(c) < 0) return false;
        number = number * 16 + static_cast<std::uint32_t>(hexDigit(c));
    }
    return true;
}

// `number` in hex, at least `width` digits.
void appendHexNumber(std::string& out, std::uint32_t number, std::size_t width)
{
    char digits[8];
    std::size_t count = 0;
    do {
        digits[count++] = HexDigits[number & 0x0f];
        number >>= 4;
    } while (number != 0 || count < width);
    while (count > 0) out.push_back(digits[--count]);
}

void appendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

bool isControl(char32_t c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Whether the string form gives back exactly these bytes (single-byte data).
bool fitsStringForm(std::string_view data)
{
    if (data.empty() || data.back() != '\0') return false;
    data.remove_suffix(1);
    return std::none_of(data.begin(), data.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

// The same for UTF-16LE data; when it fits, `text` is the string form's
// UTF-8. A file in UTF-8 cannot hold a lone surrogate.
bool fitsStringForm(std::string_view data, bool strictUtf8, std::string& text)
{
    if (data.size() < 2 || data.size() % 2 != 0 || data.substr(data.size() - 2) != std::string_view("\0\0", 2)) {
        return false;
    }
    data.remove_suffix(2);
    for (std::size_t at = 0; at < data.size(); at += 2) {
        if (data[at + 1] == '\0' && isControl(static_cast<unsigned char>(data[at]))) return false;
    }
    text = utf16ToUtf8(data);
    return !strictUtf8 || isStrictUtf8(text);
}

void appendHexBytes(std::string& out, std::string_view data, std::size_t column, std::string_view lineEnd)
{
    // Wrapped like regedit's export: lines of at most 80 characters, each
    // ending in ",\" and the next one indented by two blanks.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
            ++column;
            if (column > 76) {
                out.append("\\").append(lineEnd).append("  ");
                column = 2;
            }
        }
        const auto byte = static_cast<unsigned char>(data[i]);
        out.push_back(HexDigits[byte >> 4]);
        out.push_back(HexDigits[byte & 0x0f]);
        column += 2;
    }
}

// Whether a byte needs a closer look in a quoted text: a control character
// (tab, which the string form allows, is one too), DEL, '"' or '\\'. A table,
// as short texts are checked a byte at a time.
constexpr auto LookTable = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < 0x20; ++c) table[c] = true;
    table[0x7f] = table['"'] = table['\\'] = true;
    return table;
}();

bool needsLook(char c) { return LookTable[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
// needsLook() of the sixteen bytes at `from`, as the bits of a mask.
inline unsigned lookMarks(const char* from)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1f)), block);
    const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
    const __m128i del = _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7f));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, quote), _mm_or_si128(backslash, del))));
}
#endif

// The first byte of text[at, end) that needsLook(), or `end`. Most texts hold
// none, so they are checked sixteen bytes at a time where the processor has
// SSE2; a short rest is checked as the last sixteen bytes before `end`, the
// ones before `at` left out.
inline std::size_t nextToLook(std::string_view text, std::size_t at, std::size_t end)
{
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
        if (const unsigned marks = lookMarks(text.data() + at); marks != 0)
            return at + static_cast<std::size_t>(std::countr_zero(marks));
    }
    if (at < end && end >= 16) {
        const std::size_t from = end - 16;
        const unsigned marks = lookMarks(text.data() + from) >> (at - from);
        return marks != 0 ? at + static_cast<std::size_t>(std::countr_zero(marks)) : end;
    }
#endif
    while (at < end && !needsLook(text[at])) ++at;
    return at;
}

// A dword's data: little-endian, as the registry stores it.
void appendDword(std::string& data, std::uint32_t number)
{
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
}

// The name of a value line ("" for '@') and what follows its '='.
bool readValueName(std::string_view line, DecodedValue& value, std::string_view& data, std::string& reason)
{
    std::size_t at = 0;
    if (line.front() == '@') {
        at = 1;
    } else {
        if (!readQuoted(line, at, value.name, reason)) return false;
        value.quotedName = line.substr(1, at - 2);
    }
    const std::string_view rest = scan::trimLeft(line.substr(at), scan::isBlank);
    if (!rest.starts_with('=')) {
        reason = "expected '=' after the value name";
        return false;
    }
    data = scan::trimLeft(rest.substr(1), scan::isBlank);
    return true;
}

// "text": REG_SZ, UTF-16 in a hive that holds Unicode.
bool readStringData(std::string_view text, bool unicode, std::string& data, std::string& reason)
{
    std::size_t end = 0;
    if (!readQuoted(text, end, data, reason)) return false;
    if (end != text.size()) {
        reason = "unexpected text after the closing quote";
        return false;
    }
    if (unicode) data = utf8ToUtf16(data).value_or(std::string());
    data.append(unicode ? 2 : 1, '\0');
    return true;
}

// The digits after "dword:", stored little-endian.
bool readDwordData(std::string_view digits, std::string& data, std::string& reason)
{
    std::uint32_t number = 0;
    if (!readHexNumber(digits, number)) {
        reason = "a dword needs 1 to 8 hex digits";
        return false;
    }
    appendDword(data, number);
    return true;
}

// What follows "hex": an optional "(type)", ':' and the bytes. A trailing
// backslash continues the list on the next line, which the scanner gives
// (`index` counts it and `last` is the last line the value takes).
bool readHexData(std::string_view rest, scan::LineScanner& scanner, std::size_t& index, DecodedValue& value,
                 std::string& reason)
{
    value.type = RegTypeBinary;
    if (rest.starts_with('(')) {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos || !readHexNumber(rest.substr(1, close - 1), value.type)) {
            reason = "hex(type) needs 1 to 8 hex digits as its type";
            return false;
        }
        rest.remove_prefix(close + 1);
    }
    if (!rest.starts_with(':')) {
        reason = "expected ':' after hex";
        return false;
    }
    rest.remove_prefix(1);
    std::string bytes;
    while (rest.ends_with('\\')) {
        bytes.append(rest.substr(0, rest.size() - 1));
        if (scanner.done()) {
            reason = "the hex data goes on past the end of the file";
            return false;
        }
        value.last = scanner.next();
        ++index;
        rest = trimBlanks(value.last.text);
    }
    bytes.append(rest);
    if (!readHexBytes(bytes, value.data)) {
        reason = "the hex data is not a list of bytes like 6a,0d";
        return false;
    }
    return true;
}

}  // namespace

// The value's line(s) as a save writes them, the file's line end at the end.
void appendValue(std::string& out, std::string_view name, std::uint32_t type, std::string_view data, TextRules rules)
{
    const std::size_t lineStart = out.size();
    if (name.empty()) {
        out.push_back('@');
    } else {
        appendQuoted(out, name);
    }
    out.push_back('=');
    std::string text;
    if (type == RegTypeString && !rules.unicode && fitsStringForm(data)) {
        appendQuoted(out, data.substr(0, data.size() - 1));
    } else if (type == RegTypeString && rules.unicode && fitsStringForm(data, rules.strictUtf8, text)) {
        appendQuoted(out, text);
    } else if (type == RegTypeDword && data.size() == 4) {
        std::uint32_t number = 0;
        for (std::size_t i = 4; i-- > 0;) number = (number << 8) | static_cast<unsigned char>(data[i]);
        out.append("dword:");
        appendHexNumber(out, number, 8);
    } else {
        if (type == RegTypeBinary) {
            out.append("hex:");
        } else {
            out.append("hex(");
            appendHexNumber(out, type, 1);
            out.append("):");
        }
        appendHexBytes(out, data, out.size() - lineStart, rules.lineEnd);
    }
    out.append(rules.lineEnd);
}

// A value line that is already exactly what a save writes, recognised
// without decoding it: "name"="text" where the only escapes are \\ and \"
// and no control character but tab occurs, or a dword of eight lower-case
// digits. The name must need no decoding. False for anything else, which the
// full reader then takes (and judges).
bool readWrittenValue(std::string_view line, std::string_view& name, std::uint32_t& type)
{
    std::size_t at = 1;
    if (line.front() == '@') {
        name = {};
    } else {
        for (;; ++at) {
            at = nextToLook(line, at, line.size());
            if (at == line.size() || line[at] == '\\') return false;
            if (line[at] == '"') break;
        }
        // "" is the unnamed value, which a save writes as @.
        if (at == 1) return false;
        name = line.substr(1, at - 1);
        ++at;
    }
    if (at >= line.size() || line[at] != '=') return false;
    const std::string_view rest = line.substr(at + 1);
    if (rest.starts_with('"')) {
        if (rest.size() < 2 || rest.back() != '"') return false;
        const std::size_t close = rest.size() - 1;
        for (std::size_t i = nextToLook(rest, 1, close); i < close; i = nextToLook(rest, i + 1, close)) {
            const char c = rest[i];
            if (c == '\\') {
                // An escaped last quote leaves the text unclosed.
                if (i + 1 >= close || (rest[i + 1] != '\\' && rest[i + 1] != '"')) return false;
                ++i;
            } else if (c == '"' || isControl(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        type = RegTypeString;
        return true;
    }
    if (rest.size() == 14 && rest.starts_with("dword:") && std::all_of(rest.begin() + 6, rest.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        type = RegTypeDword;
        return true;
    }
    return false;
}

// Where the data of a value's text starts: just past the '=' after its name.
// The text is as a save writes it.
std::size_t dataStart(std::string_view text)
{
    if (text.front() == '@') return 2;
    // Most names hold no escape: then the next quote closes them.
    const std::size_t quote = text.find('"', 1);
    if (std::memchr(text.data() + 1, '\\', quote - 1) == nullptr) return quote + 2;
    std::size_t at = 1;
    while (text[at] != '"') at += text[at] == '\\' ? std::size_t{2} : std::size_t{1};
    return at + 2;
}

// Undoes \\ and \", the only escapes a save writes.
void appendUnescaped(std::string& out, std::string_view quoted)
{
    for (;;) {
        const std::size_t escape = quoted.find('\\');
        if (escape == std::string_view::npos || escape + 1 >= quoted.size()) {
            out.append(quoted);
            return;
        }
        out.append(quoted.substr(0, escape)).push_back(quoted[escape + 1]);
        quoted.remove_prefix(escape + 2);
    }
}

// The type of a value from its data as a save writes it.
std::uint32_t writtenType(std::string_view data)
{
    if (data.front() == '"') return RegTypeString;
    if (data.starts_with("dword:")) return RegTypeDword;
    std::uint32_t type = RegTypeBinary;
    if (data.starts_with("hex(")) readHexNumber(data.substr(4, data.find(')') - 4), type);
    return type;
}

// The data of a value from its data text as a save writes it, stored as the
// hive keeps it or, with `ansi`, string data of a Unicode hive as
// Windows-1252.
void decodeWritten(std::string_view rest, bool unicode, bool ansi, std::string& data)
{
    data.clear();
    if (rest.front() == '"') {
        appendUnescaped(data, rest.substr(1, rest.size() - 2));
        if (unicode && ansi) {
            replaceUtf8WithAnsi(data);
        } else if (unicode) {
            std::string utf16;
            utf16.reserve(data.size() * 2 + 2);
            appendUtf16(utf16, data);
            data = std::move(utf16);
            data.push_back('\0');
        }
        data.push_back('\0');
        return;
    }
    if (rest.starts_with("dword:")) {
        std::uint32_t number = 0;
        readHexNumber(rest.substr(6), number);
        appendDword(data, number);
        return;
    }
    // Pairs of digits; commas, the ends of continued lines and their indent
    // in between.
    for (std::size_t at = rest.find(':') + 1; at < rest.size(); ++at) {
        if (hexDigit(rest[at]) < 0) continue;
        data.push_back(static_cast<char>(hexDigit(rest[at]) * 16 + hexDigit(rest[at + 1])));
        ++at;
    }
    if (unicode && ansi) data = utf16ToAnsi(data);
}

// A value line, trimmed, whose physical line is `first`; continuation lines
// come from the scanner.
bool readValue(std::string_view line, const scan::Line& first, scan::LineScanner& scanner, std::size_t& index,
               bool unicode, DecodedValue& value, std::string& reason)
{
    value.name.clear();
    value.quotedName = {};
    value.data.clear();
    value.type = RegTypeString;
    value.last = first;
    std::string_view rest;
    if (!readValueName(line, value, rest, reason)) return false;
    if (rest.starts_with('"')) return readStringData(rest, unicode, value.data, reason);
    if (rest.starts_with("dword:")) {
        value.type = RegTypeDword;
        return readDwordData(rest.substr(6), value.data, reason);
    }
    if (rest.starts_with("hex")) return readHexData(rest.substr(3), scanner, index, value, reason);
    reason = rest == "-" ? "deleting values is not supported here" : "the value is not a quoted text, dword: or hex:";
    return false;
}

}  // namespace gembroke::platform::posix::regtext
