#include "platform/posix/RegistryHive.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/CaseInsensitive.h"
#include "text/TextScan.h"
#include "platform/posix/TextEncoding.h"

namespace gembroke::platform::posix {

namespace {

constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view Regedit4Header = "REGEDIT4";
constexpr std::string_view Version5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16Mark = "\xFF\xFE";
constexpr std::string_view Crlf = "\r\n";
// The registry's own limit. Saving and releasing the hive recurse once per
// level, so a damaged file with a path thousands of levels deep would
// overflow the stack.
constexpr std::size_t MaxKeyDepth = 512;
// Below this many subkeys or values a key is searched name by name; from it
// on, through a NameIndex.
constexpr std::size_t IndexFrom = 8;

using scan::hexDigit;
using scan::HexDigits;

std::string_view trimBlanks(std::string_view text) { return scan::trim(text, scan::isBlank); }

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

// Version 5, whatever its encoding.
bool isUnicodeForm(RegFileForm form)
{
    return form != RegFileForm::Regedit4 && form != RegFileForm::Regedit4AfterUtf8Mark;
}

// How the texts of one save are written: in a version 5 file the string
// data is UTF-16, and a UTF-8 file must stay strict UTF-8; new lines end as
// the file's own do.
struct TextRules {
    bool unicode = false;
    bool strictUtf8 = false;
    std::string_view lineEnd = Crlf;
};

TextRules textRules(RegFileForm form, std::string_view lineEnd)
{
    return {isUnicodeForm(form), form == RegFileForm::Version5Utf8 || form == RegFileForm::Version5Utf8WithMark,
            lineEnd};
}

// Just past a line's end.
const char* afterLine(const scan::Line& line)
{
    const std::size_t endSize = line.end == scan::LineEnd::CrLf ? 2 : line.end == scan::LineEnd::None ? 0 : 1;
    return line.text.data() + line.text.size() + endSize;
}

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

// Whether any of the eight bytes needs a closer look in a quoted text: a
// control character (tab, which the string form allows, is one too), DEL,
// '"' or '\'. Mostly false, so a text is checked eight bytes at a time.
bool mayNeedLook(std::uint64_t word)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    constexpr std::uint64_t Highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t bytes) { return (bytes - Ones) & ~bytes & Highs; };
    const std::uint64_t control = (word - Ones * 0x20) & ~word & Highs;
    return (control | hasZero(word ^ (Ones * '"')) | hasZero(word ^ (Ones * '\\')) | hasZero(word ^ (Ones * 0x7f))) !=
           0;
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
        while (at < line.size() && line[at] != '"') {
            if (line[at] == '\\') return false;
            ++at;
        }
        // "" is the unnamed value, which a save writes as @.
        if (at >= line.size() || at == 1) return false;
        name = line.substr(1, at - 1);
        ++at;
    }
    if (at >= line.size() || line[at] != '=') return false;
    const std::string_view rest = line.substr(at + 1);
    if (rest.starts_with('"')) {
        if (rest.size() < 2 || rest.back() != '"') return false;
        const std::size_t close = rest.size() - 1;
        for (std::size_t i = 1; i < close; ++i) {
            if (close - i >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, rest.data() + i, 8);
                if (!mayNeedLook(word)) {
                    i += 7;
                    continue;
                }
            }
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

// A dword's data: little-endian, as the registry stores it.
void appendDword(std::string& data, std::uint32_t number)
{
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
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

// A value read by the full reader.
struct DecodedValue {
    std::string name;
    std::string_view quotedName;  // between the quotes as written; empty for @
    std::uint32_t type = RegTypeString;
    std::string data;
    scan::Line last;  // the value's last physical line
};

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

}  // namespace

// ---------------------------------------------------------------------------

struct RegistryHive::Storage {
    std::string_view text;  // as loaded (in `raw`); a UTF-16 file decoded to UTF-8 (in `decoded`)
    files::FileBytes raw;
    std::string decoded;
    bool unicode = false;
    std::string_view lineEnd = Crlf;  // the header line's: what new lines end in

    // Names and data made after loading, in blocks that never move.
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    std::size_t left = 0;

    char* allocate(std::size_t size)
    {
        if (size > left) {
            constexpr std::size_t BlockSize = 16 * 1024;
            const std::size_t blockSize = std::max(size, BlockSize);
            blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
            free = blocks.back().get();
            left = blockSize;
        }
        char* at = free;
        free += size;
        left -= size;
        return at;
    }

    std::string_view copy(std::string_view bytes)
    {
        if (bytes.empty()) return {};
        char* at = allocate(bytes.size());
        std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }

    bool holds(std::string_view bytes) const
    {
        return bytes.data() >= text.data() && bytes.data() + bytes.size() <= text.data() + text.size();
    }
};

// ---------------------------------------------------------------------------

RegistryHive::Key* RegistryHive::Key::child(std::string_view name) const
{
    if (childIndex_.size() != 0) {
        const std::uint32_t found = childIndex_.find(name, childNames());
        return found != NameIndex::None ? children_[found].get() : nullptr;
    }
    for (const auto& key : children_) {
        if (equalsIgnoringCase(key->name_, name)) return key.get();
    }
    return nullptr;
}

RegistryHive::Key& RegistryHive::Key::ensureChild(std::string_view name, bool copyName)
{
    if (Key* existing = child(name)) return *existing;
    children_.push_back(std::unique_ptr<Key>(new Key(copyName ? storage_->copy(name) : name, *storage_)));
    if (children_.size() == IndexFrom) {
        for (std::size_t at = 0; at < children_.size(); ++at) childIndex_.add(children_[at]->name_, at, childNames());
    } else if (children_.size() > IndexFrom) {
        childIndex_.add(children_.back()->name_, children_.size() - 1, childNames());
    }
    return *children_.back();
}

// The data text of a value held as read: the name, when it needed no
// decoding, is the text's own and ends where the data starts.
std::string_view RegistryHive::Key::writtenData(const Slot& slot)
{
    if (slot.bytes.front() == '@') return slot.bytes.substr(2);
    if (slot.name.data() == slot.bytes.data() + 1) return slot.bytes.substr(slot.name.size() + 3);
    return slot.bytes.substr(dataStart(slot.bytes));
}

void RegistryHive::Key::expand() const
{
    if (block_.empty()) return;
    // The block is values as a save writes them: each ends in CRLF (no
    // other CR is in such text), and a line ending in '\' (hex data) goes on
    // in the next.
    slots_.reserve(block_.size() / 24 + 1);
    std::string_view rest = block_;
    while (!rest.empty()) {
        std::size_t end = rest.find('\r');
        while (rest[end - 1] == '\\') end = rest.find('\r', end + 2);
        const std::string_view text = rest.substr(0, end);
        const std::size_t data = dataStart(text);
        Slot slot;
        slot.bytes = text;
        slot.line = text;
        slot.asRead = true;
        slot.type = writtenType(text.substr(data));
        if (text.front() == '"') {
            const std::string_view quoted = text.substr(1, data - 3);
            if (quoted.find('\\') == std::string_view::npos) {
                slot.name = quoted;
            } else {
                std::string name;
                appendUnescaped(name, quoted);
                slot.name = storage_->copy(name);
            }
        }
        slots_.push_back(slot);
        rest.remove_prefix(end + Crlf.size());
    }
    block_ = {};
}

const RegistryHive::Key::Slot* RegistryHive::Key::findSlot(std::string_view name) const
{
    expand();
    // Values are mostly asked for in the order they were written.
    if (nextSlot_ < slots_.size() &&
        (slots_[nextSlot_].name == name || equalsIgnoringCase(slots_[nextSlot_].name, name))) {
        return &slots_[nextSlot_++];
    }
    std::optional<std::size_t> found;
    if (slots_.size() >= IndexFrom) {
        if (slotIndex_.size() == 0) {
            for (std::size_t at = 0; at < slots_.size(); ++at) slotIndex_.add(slots_[at].name, at, slotNames(slots_));
        }
        if (const std::uint32_t at = slotIndex_.find(name, slotNames(slots_)); at != NameIndex::None) found = at;
    } else {
        for (std::size_t at = 0; at < slots_.size() && !found; ++at) {
            if (equalsIgnoringCase(slots_[at].name, name)) found = at;
        }
    }
    if (!found) return nullptr;
    nextSlot_ = *found + 1;
    return &slots_[*found];
}

void RegistryHive::Key::takeData(Slot& existing, const Slot& slot, Storage& storage, std::string& scratch)
{
    existing.type = slot.type;
    // On import the last line wins: a changed value is written there.
    existing.line = slot.line;
    if (slot.asRead) {
        // Its text spells the name its own way: only the data is taken.
        decodeWritten(writtenData(slot), storage.unicode, false, scratch);
        existing.bytes = storage.copy(scratch);
    } else {
        existing.bytes = slot.bytes;
    }
    existing.asRead = false;
}

void RegistryHive::Key::put(const Slot& slot)
{
    if (Slot* existing = const_cast<Slot*>(findSlot(slot.name))) {
        std::string scratch;
        takeData(*existing, slot, *storage_, scratch);
        return;
    }
    slots_.push_back(slot);
    if (slotIndex_.size() != 0) slotIndex_.add(slot.name, slots_.size() - 1, slotNames(slots_));
}

std::optional<std::uint32_t> RegistryHive::Key::read(std::string_view name, std::string& data, Text text) const
{
    const Slot* slot = findSlot(name);
    if (slot == nullptr) return std::nullopt;
    const bool ansi = text == Text::Ansi && storage_->unicode && isRegStringType(slot->type);
    if (slot->asRead) {
        decodeWritten(writtenData(*slot), storage_->unicode, ansi, data);
    } else if (ansi) {
        data = utf16ToAnsi(slot->bytes);
    } else {
        data.assign(slot->bytes);
    }
    return slot->type;
}

void RegistryHive::Key::setValue(std::string_view name, std::uint32_t type, std::string_view data)
{
    if (Slot* existing = const_cast<Slot*>(findSlot(name))) {
        existing->type = type;
        // Data the program set before is this value's own; text as read is
        // the file's and stays as it is.
        if (!existing->asRead && data.size() <= existing->bytes.size() && !storage_->holds(existing->bytes)) {
            char* at = const_cast<char*>(existing->bytes.data());
            if (!data.empty()) std::memcpy(at, data.data(), data.size());
            existing->bytes = {at, data.size()};
        } else {
            existing->bytes = storage_->copy(data);
        }
        existing->asRead = false;
        existing->changed = true;
        return;
    }
    put(Slot{storage_->copy(name), storage_->copy(data), type, false, {}, true});
}

std::vector<RegistryHive::Value> RegistryHive::Key::values() const
{
    expand();
    std::vector<Value> values;
    for (const Slot& slot : slots_) {
        Value value{std::string(slot.name), slot.type, {}};
        if (slot.asRead) {
            decodeWritten(writtenData(slot), storage_->unicode, false, value.data);
        } else {
            value.data.assign(slot.bytes);
        }
        values.push_back(std::move(value));
    }
    return values;
}

// ---------------------------------------------------------------------------

RegistryHive::RegistryHive(RegFileForm form) : RegistryHive(form, std::make_unique<Storage>()) {}

RegistryHive::RegistryHive(RegFileForm form, std::unique_ptr<Storage> storage)
    : storage_(std::move(storage)), root_(new Key(RootName, *storage_)), form_(form)
{
    storage_->unicode = isUnicodeForm(form);
}

RegistryHive::RegistryHive(RegistryHive&&) noexcept = default;
RegistryHive& RegistryHive::operator=(RegistryHive&& other) noexcept
{
    // The keys point into the storage: they go first.
    root_ = std::move(other.root_);
    storage_ = std::move(other.storage_);
    form_ = other.form_;
    return *this;
}
RegistryHive::~RegistryHive() { root_.reset(); }

bool RegistryHive::holdsUnicode() const { return isUnicodeForm(form_); }

bool RegistryHive::isStorableName(std::string_view name)
{
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

RegistryHive::Key* RegistryHive::find(std::string_view path) const
{
    if (path.ends_with('\\')) path.remove_suffix(1);
    Key* key = root_.get();
    while (!path.empty()) {
        const std::size_t separator = path.find('\\');
        const std::string_view name = path.substr(0, separator);
        if (name.empty()) return nullptr;
        key = key->child(name);
        if (key == nullptr) return nullptr;
        path.remove_prefix(separator == std::string_view::npos ? path.size() : separator + 1);
        // A separator at the very end was an empty key name.
        if (path.empty() && separator != std::string_view::npos) return nullptr;
    }
    return key;
}

RegistryHive::Key* RegistryHive::create(std::string_view path)
{
    if (path.ends_with('\\')) path.remove_suffix(1);
    // Nothing is made for a path that fails.
    if (!path.empty()) {
        for (std::string_view rest = path;;) {
            const std::size_t separator = rest.find('\\');
            const std::string_view name = rest.substr(0, separator);
            if (name.empty() || !isStorableName(name)) return nullptr;
            if (separator == std::string_view::npos) break;
            rest.remove_prefix(separator + 1);
        }
    }
    Key* key = root_.get();
    while (!path.empty()) {
        const std::size_t separator = path.find('\\');
        key = &key->ensureChild(path.substr(0, separator), true);
        path.remove_prefix(separator == std::string_view::npos ? path.size() : separator + 1);
    }
    return key;
}

// ---------------------------------------------------------------------------

// One pass over the loaded text. A key's values go into a list of their own
// while its lines are read; when every one of them is exactly the text a
// save writes (and they follow each other), the key keeps that stretch of
// text instead of the list.
class RegistryHive::Parser {
public:
    Parser(RegistryHive& hive, scan::LineScanner scanner, ParseError& error)
        : hive_(hive), scanner_(scanner), error_(error), rules_(textRules(hive.form_, hive.storage_->lineEnd))
    {}

    bool run();

private:
    bool fail(std::size_t index, std::string reason)
    {
        error_.line = index + 1;
        error_.reason = std::move(reason);
        return false;
    }

    bool readKeyLine(std::string_view line, std::string& reason);
    Key* resolve(std::string_view path);
    bool readValueLine(std::string_view line, const scan::Line& physical, std::size_t& index, std::string& reason);
    void add(const Key::Slot& slot, bool written);
    void finishKey();

    RegistryHive& hive_;
    scan::LineScanner scanner_;
    ParseError& error_;
    TextRules rules_;

    // The key of the last key line. Fresh: it had no values before; its
    // values go to `listing_` until the next key line.
    Key* key_ = nullptr;
    bool fresh_ = false;
    std::vector<Key::Slot> listing_;
    NameIndex listingIndex_;
    // The listing's lines in the file, while they are what a save writes.
    const char* blockBegin_ = nullptr;
    const char* blockEnd_ = nullptr;
    bool written_ = true;

    // The path of the last key line and its keys, level by level, with
    // where each name ends in the path: a sibling's line starts from there.
    std::string_view trailPath_;
    std::vector<std::pair<std::size_t, Key*>> trail_;

    DecodedValue decoded_;
    std::string scratch_;
};

bool RegistryHive::Parser::run()
{
    std::string reason;
    hive_.root_->listingEnd_ = hive_.storage_->text.data() + scanner_.position();
    // Line 1 was the header.
    for (std::size_t index = 1; !scanner_.done(); ++index) {
        const scan::Line physical = scanner_.next();
        const std::string_view line = trimBlanks(physical.text);
        if (line.empty()) {
            // Blank lines right after a listing are its own: a key added
            // after it goes below them, and a comment that follows them
            // stays with the key it stands above.
            Key* owner = key_ != nullptr ? key_ : hive_.root_.get();
            if (owner->listingEnd_ == physical.text.data()) owner->listingEnd_ = afterLine(physical);
            continue;
        }
        if (line.front() == ';') continue;
        // UTF-16 was decoded already; a UTF-8 file is checked line by line
        // so that a bad byte is reported where it is.
        if (rules_.strictUtf8 && !isStrictUtf8(line)) return fail(index, "the text is not UTF-8");
        if (line.front() == '[') {
            finishKey();
            if (!readKeyLine(line, reason)) return fail(index, reason);
            key_->valuesEnd_ = key_->listingEnd_ = afterLine(physical);
            continue;
        }
        if (line.front() != '"' && line.front() != '@') return fail(index, "expected a key or a value");
        if (key_ == nullptr) return fail(index, "a value comes before the first key");
        // A value is reported at its first line, wherever in its
        // continuation lines the fault is.
        const std::size_t valueLine = index;
        if (!readValueLine(line, physical, index, reason)) return fail(valueLine, reason);
    }
    finishKey();
    return true;
}

// A "[HKEY_CURRENT_USER\path]" line: the key it names, made when missing,
// takes the values that follow.
bool RegistryHive::Parser::readKeyLine(std::string_view line, std::string& reason)
{
    if (!line.ends_with(']')) {
        reason = "a key line must end with ']'";
        return false;
    }
    const std::string_view path = line.substr(1, line.size() - 2);
    if (path.starts_with('-')) {
        reason = "deleting keys is not supported here";
        return false;
    }
    if (!equalsIgnoringCase(path.substr(0, RootName.size()), RootName) ||
        (path.size() > RootName.size() && path[RootName.size()] != '\\')) {
        reason = "the key is not below HKEY_CURRENT_USER";
        return false;
    }
    const std::string_view below = path.substr(std::min(path.size(), RootName.size() + 1));
    const std::string_view names = below.ends_with('\\') ? below.substr(0, below.size() - 1) : below;
    if (!names.empty() && static_cast<std::size_t>(std::count(names.begin(), names.end(), '\\')) >= MaxKeyDepth) {
        reason = "the key path is deeper than the 512 levels the registry allows";
        return false;
    }
    key_ = resolve(names);
    if (key_ == nullptr) {
        reason = "the key path has an empty key name";
        return false;
    }
    fresh_ = !key_->hasValues();
    return true;
}

// The key of a path (no trailing '\'), made with its missing parents; names
// are taken from the text itself. Null for an empty name or a NUL in one.
RegistryHive::Key* RegistryHive::Parser::resolve(std::string_view path)
{
    // The levels this path shares with the previous one, byte for byte.
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(path.begin(), path.end(), trailPath_.begin(), trailPath_.end()).first - path.begin());
    std::size_t keep = 0;
    while (keep < trail_.size() && trail_[keep].first <= common &&
           (trail_[keep].first == path.size() || path[trail_[keep].first] == '\\')) {
        ++keep;
    }
    trail_.resize(keep);
    Key* key = keep == 0 ? hive_.root_.get() : trail_.back().second;
    std::size_t at = keep == 0 ? 0 : trail_.back().first + 1;
    if (!path.empty() && at <= path.size()) {
        for (;;) {
            const std::size_t separator = path.find('\\', at);
            const std::size_t end = separator == std::string_view::npos ? path.size() : separator;
            const std::string_view name = path.substr(at, end - at);
            if (name.empty() || name.find('\0') != std::string_view::npos) {
                trail_.clear();
                trailPath_ = {};
                return nullptr;
            }
            key = &key->ensureChild(name, false);
            trail_.emplace_back(end, key);
            if (separator == std::string_view::npos) break;
            at = separator + 1;
        }
    }
    trailPath_ = path;
    return key;
}

bool RegistryHive::Parser::readValueLine(std::string_view line, const scan::Line& physical, std::size_t& index,
                                         std::string& reason)
{
    Key::Slot slot;
    slot.asRead = true;
    const scan::Line* last = &physical;
    if (readWrittenValue(line, slot.name, slot.type)) {
        slot.bytes = line;
    } else {
        if (!readValue(line, physical, scanner_, index, hive_.holdsUnicode(), decoded_, reason)) return false;
        last = &decoded_.last;
        const std::string_view lastText = trimBlanks(last->text);
        const std::string_view text(line.data(),
                                    static_cast<std::size_t>(lastText.data() + lastText.size() - line.data()));
        scratch_.clear();
        appendValue(scratch_, decoded_.name, decoded_.type, decoded_.data, rules_);
        slot.asRead = std::string_view(scratch_).substr(0, scratch_.size() - rules_.lineEnd.size()) == text;
        slot.type = decoded_.type;
        slot.bytes = slot.asRead ? text : hive_.storage_->copy(decoded_.data);
        // A name without escapes is its own text.
        slot.name = decoded_.name.size() == decoded_.quotedName.size() ? decoded_.quotedName
                                                                       : hive_.storage_->copy(decoded_.name);
    }
    slot.line = std::string_view(
        physical.text.data(), static_cast<std::size_t>(last->text.data() + last->text.size() - physical.text.data()));
    key_->valuesEnd_ = key_->listingEnd_ = afterLine(*last);
    // Whether the line(s) could stay in the file's text as they are: the
    // value's text from the line's first byte to its last, and a CRLF after.
    const bool written = slot.asRead && line.data() == physical.text.data() &&
                         slot.bytes.data() + slot.bytes.size() == last->text.data() + last->text.size() &&
                         last->end == scan::LineEnd::CrLf;
    if (written && (blockEnd_ == nullptr || blockEnd_ == physical.text.data())) {
        if (blockBegin_ == nullptr) blockBegin_ = physical.text.data();
        blockEnd_ = last->text.data() + last->text.size() + Crlf.size();
        add(slot, true);
    } else {
        add(slot, false);
    }
    return true;
}

void RegistryHive::Parser::add(const Key::Slot& slot, bool written)
{
    if (!fresh_) {
        key_->expand();
        key_->put(slot);
        return;
    }
    const std::uint32_t hash = NameIndex::hashOf(slot.name);
    const std::uint32_t found = listingIndex_.find(slot.name, hash, Key::slotNames(listing_));
    if (found == NameIndex::None) {
        listingIndex_.add(slot.name, hash, listing_.size(), Key::slotNames(listing_));
        listing_.push_back(slot);
        if (!written) written_ = false;
        return;
    }
    Key::takeData(listing_[found], slot, *hive_.storage_, scratch_);
    written_ = false;
}

void RegistryHive::Parser::finishKey()
{
    if (fresh_ && !listing_.empty()) {
        if (written_) {
            key_->block_ = std::string_view(blockBegin_, static_cast<std::size_t>(blockEnd_ - blockBegin_));
        } else {
            key_->slots_.assign(listing_.begin(), listing_.end());
        }
    }
    listing_.clear();
    listingIndex_.clear();
    blockBegin_ = nullptr;
    blockEnd_ = nullptr;
    written_ = true;
    fresh_ = false;
}

std::optional<RegistryHive> RegistryHive::parse(std::string_view file, ParseError& error)
{
    return parse(files::FileBytes(file), error);
}

std::optional<RegistryHive> RegistryHive::parse(files::FileBytes file, ParseError& error)
{
    error = ParseError{};
    auto storage = std::make_unique<Storage>();
    const bool utf16 = file.view().starts_with(Utf16Mark);
    const bool utf8Mark = !utf16 && file.view().starts_with(Utf8Mark);
    bool halfCharacter = false;
    if (utf16) {
        halfCharacter = (file.size() - Utf16Mark.size()) % 2 != 0;
        storage->decoded = utf16ToUtf8(file.view().substr(Utf16Mark.size()));
        file = files::FileBytes();
        storage->text = storage->decoded;
    } else {
        storage->raw = std::move(file);
        storage->text = storage->raw.view();
    }
    const std::string_view text = storage->text;
    scan::LineScanner scanner(text, utf8Mark ? Utf8Mark.size() : 0);
    const scan::Line header = scanner.next();
    const std::string_view firstLine = scan::trimRight(header.text, scan::isBlank);
    storage->lineEnd = header.end == scan::LineEnd::Lf   ? std::string_view("\n")
                       : header.end == scan::LineEnd::Cr ? std::string_view("\r")
                                                         : Crlf;
    error.line = 1;
    RegFileForm form = RegFileForm::Regedit4;
    if (firstLine == Version5Header) {
        form = utf16      ? RegFileForm::Version5Utf16
               : utf8Mark ? RegFileForm::Version5Utf8WithMark
                          : RegFileForm::Version5Utf8;
    } else if (firstLine == Regedit4Header && !utf16) {
        form = utf8Mark ? RegFileForm::Regedit4AfterUtf8Mark : RegFileForm::Regedit4;
    } else if (firstLine == Regedit4Header) {
        error.reason =
            "a REGEDIT4 file holds single-byte text, not UTF-16 (that is " + std::string(Version5Header) + ")";
        return std::nullopt;
    } else {
        error.notRegistryFile = true;
        error.reason = "its first line must be " + std::string(Regedit4Header) + " or " + std::string(Version5Header);
        return std::nullopt;
    }

    if (halfCharacter) {
        std::size_t lines = 0;
        for (scan::LineScanner counter(text); !counter.done(); counter.next()) ++lines;
        const bool lineEnded = text.ends_with('\n') || text.ends_with('\r');
        error.line = lines - (lineEnded ? 0 : 1) + 1;
        error.reason = "the UTF-16 text ends in half a character";
        return std::nullopt;
    }

    RegistryHive hive(form, std::move(storage));
    Parser parser(hive, scanner, error);
    if (!parser.run()) return std::nullopt;
    return hive;
}

// ---------------------------------------------------------------------------

namespace {

// Pieces of at least this size go out by themselves; a made stretch, or a
// smaller one of the loaded text, is gathered into the next piece.
constexpr std::size_t PieceSize = 256 * 1024;
constexpr std::size_t OwnPiece = 4 * 1024;
// Text converted to UTF-16 at a time.
constexpr std::size_t ConvertSize = 64 * 1024;

}  // namespace

// A save is the loaded text with a few edits: the lines of values the
// program set are replaced, and new lines are put in at the ends of
// listings. The plan holds the edits in text order; the text between them
// goes out straight from the loaded bytes.
struct RegistryHive::Pieces::Plan {
    struct Edit {
        const char* from;  // replaced: [from, to); an insertion has from == to
        const char* to;
        std::size_t madeBegin;  // in `made`
        std::size_t madeEnd;
    };

    explicit Plan(const RegistryHive& hive);

    // Finds the key's changes and those of its branch; returns where the
    // branch's text ends, or null when the text lists none of it.
    const char* visit(const Key& key, std::string& path);
    // The key's values set or added in place, and its added ones (for a key
    // the text does not list) in `added`.
    void editValues(const Key& key, std::string& added);
    // A key and its branch, none of which the text lists, as new lines.
    void appendBranch(const Key& key, std::string& path);
    void appendKeyLine(std::string_view path) { made.append("[").append(path).append("]").append(rules.lineEnd); }
    // Puts the made text from `madeBegin` on in place of [from, to).
    void edit(const char* from, const char* to, std::size_t madeBegin);
    // Lines put in at `at` start on a line of their own; new keys after a
    // blank line, as regedit sets keys apart.
    void startLine(const char* at);
    void startKeys(const char* at);
    // The next stretch in file order; false after the last.
    bool nextItem(std::string_view& item, bool& inText);

    const RegistryHive& hive;
    TextRules rules;
    const char* textBegin;
    const char* textEnd;
    std::string made;
    std::vector<Edit> edits;
    // Where the emission stands.
    const char* cursor;
    std::size_t nextEdit = 0;
    bool textNext = true;
    // What goes out next, made of small stretches.
    std::string buffer;
    std::string_view held;  // a large stretch that waits for the buffer to go out
    bool holding = false;
};

RegistryHive::Pieces::Plan::Plan(const RegistryHive& saved)
    : hive(saved),
      rules(textRules(saved.form_, saved.storage_->lineEnd)),
      textBegin(saved.storage_->text.data()),
      textEnd(textBegin + saved.storage_->text.size()),
      cursor(textBegin)
{
    if (textBegin == textEnd) {
        // A new mirror: its header first.
        if (hive.form_ == RegFileForm::Regedit4AfterUtf8Mark || hive.form_ == RegFileForm::Version5Utf8WithMark) {
            made.append(Utf8Mark);
        }
        made.append(hive.holdsUnicode() ? Version5Header : Regedit4Header).append(rules.lineEnd).append(rules.lineEnd);
        edit(textBegin, textBegin, 0);
    }
    std::string path(RootName);
    if (visit(*hive.root_, path) == nullptr) {
        const std::size_t begin = made.size();
        if (textBegin != textEnd) startKeys(textEnd);
        appendBranch(*hive.root_, path);
        edit(textEnd, textEnd, begin);
    }
    // Insertions at one place stay in the order they were planned: a parent
    // before its children.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
}

void RegistryHive::Pieces::Plan::edit(const char* from, const char* to, std::size_t madeBegin)
{
    edits.push_back(Edit{from, to, madeBegin, made.size()});
}

void RegistryHive::Pieces::Plan::startLine(const char* at)
{
    if (at != textBegin && at[-1] != '\n' && at[-1] != '\r') made.append(rules.lineEnd);
}

void RegistryHive::Pieces::Plan::startKeys(const char* at)
{
    startLine(at);
    const auto lineEndBefore = [this](const char* end) {
        if (end == textBegin || (end[-1] != '\n' && end[-1] != '\r')) return end;
        return end - (end[-1] == '\n' && end - 1 != textBegin && end[-2] == '\r' ? 2 : 1);
    };
    const char* lineStart = lineEndBefore(at);
    if (lineStart == at || lineEndBefore(lineStart) == lineStart) made.append(rules.lineEnd);
}

void RegistryHive::Pieces::Plan::editValues(const Key& key, std::string& added)
{
    // A key nobody used is still its text.
    if (!key.block_.empty()) return;
    for (const Key::Slot& slot : key.slots_) {
        if (!slot.changed) continue;
        if (slot.line.empty()) {
            appendValue(added, slot.name, slot.type, slot.bytes, rules);
            continue;
        }
        const std::size_t begin = made.size();
        appendValue(made, slot.name, slot.type, slot.bytes, rules);
        // The line keeps its own line end.
        made.resize(made.size() - rules.lineEnd.size());
        edit(slot.line.data(), slot.line.data() + slot.line.size(), begin);
    }
}

const char* RegistryHive::Pieces::Plan::visit(const Key& key, std::string& path)
{
    std::string added;
    editValues(key, added);
    if (key.valuesEnd_ != nullptr && !added.empty()) {
        const std::size_t begin = made.size();
        startLine(key.valuesEnd_);
        made.append(added);
        edit(key.valuesEnd_, key.valuesEnd_, begin);
        added.clear();
    }
    const char* end = key.listingEnd_;
    const std::size_t pathSize = path.size();
    std::vector<const Key*> newChildren;
    for (const auto& child : key.children_) {
        path.append("\\").append(child->name_);
        if (const char* childEnd = visit(*child, path)) {
            end = end == nullptr ? childEnd : std::max(end, childEnd);
        } else {
            newChildren.push_back(child.get());
        }
        path.resize(pathSize);
    }
    if (end == nullptr) return nullptr;  // all of it is new: the parent writes it
    if (added.empty() && newChildren.empty()) return end;
    const std::size_t begin = made.size();
    startKeys(end);
    if (!added.empty()) {
        appendKeyLine(path);
        made.append(added).append(rules.lineEnd);
    }
    for (const Key* child : newChildren) {
        path.append("\\").append(child->name_);
        appendBranch(*child, path);
        path.resize(pathSize);
    }
    edit(end, end, begin);
    return end;
}

void RegistryHive::Pieces::Plan::appendBranch(const Key& key, std::string& path)
{
    // HKEY_CURRENT_USER itself is listed only for values of its own.
    if (&key != hive.root_.get() || key.hasValues()) {
        appendKeyLine(path);
        for (const Key::Slot& slot : key.slots_) appendValue(made, slot.name, slot.type, slot.bytes, rules);
        made.append(rules.lineEnd);
    }
    const std::size_t pathSize = path.size();
    for (const auto& child : key.children_) {
        path.append("\\").append(child->name_);
        appendBranch(*child, path);
        path.resize(pathSize);
    }
}

bool RegistryHive::Pieces::Plan::nextItem(std::string_view& item, bool& inText)
{
    for (;;) {
        if (textNext) {
            textNext = false;
            const char* stop = nextEdit < edits.size() ? edits[nextEdit].from : textEnd;
            if (stop > cursor) {
                item = std::string_view(cursor, static_cast<std::size_t>(stop - cursor));
                cursor = stop;
                inText = true;
                return true;
            }
            continue;
        }
        if (nextEdit == edits.size()) return false;
        const Edit& next = edits[nextEdit++];
        cursor = std::max(cursor, next.to);
        textNext = true;
        if (next.madeEnd > next.madeBegin) {
            item = std::string_view(made).substr(next.madeBegin, next.madeEnd - next.madeBegin);
            inText = false;
            return true;
        }
    }
}

RegistryHive::Pieces::Pieces(const RegistryHive& hive) : plan_(std::make_unique<Plan>(hive)), hive_(hive) {}

RegistryHive::Pieces::~Pieces() = default;

std::string_view RegistryHive::Pieces::nextText()
{
    Plan& plan = *plan_;
    if (plan.holding) {
        plan.holding = false;
        return plan.held;
    }
    plan.buffer.clear();
    std::string_view item;
    bool inText = false;
    while (plan.nextItem(item, inText)) {
        // A large stretch of the loaded text goes out as it is.
        if (inText && item.size() >= OwnPiece) {
            if (plan.buffer.empty()) return item;
            plan.held = item;
            plan.holding = true;
            return plan.buffer;
        }
        plan.buffer.append(item);
        if (plan.buffer.size() >= PieceSize) return plan.buffer;
    }
    return plan.buffer;
}

std::string_view RegistryHive::Pieces::next()
{
    if (hive_.form_ != RegFileForm::Version5Utf16) return nextText();
    if (!markDone_) {
        markDone_ = true;
        return Utf16Mark;
    }
    if (rest_.empty()) rest_ = nextText();
    if (rest_.empty()) return {};
    // Converted a part at a time, never inside a character.
    std::size_t size = std::min(rest_.size(), ConvertSize);
    while (size < rest_.size() && (static_cast<unsigned char>(rest_[size]) & 0xC0) == 0x80) --size;
    utf16_.clear();
    // Every text in a UTF-16 hive came from UTF-16 or from the program's
    // single-byte texts, so it converts back.
    appendUtf16(utf16_, rest_.substr(0, size));
    rest_.remove_prefix(size);
    return utf16_;
}

std::string RegistryHive::serialise() const
{
    std::string text;
    Pieces pieces(*this);
    for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) text.append(piece);
    return text;
}

}  // namespace gembroke::platform::posix
