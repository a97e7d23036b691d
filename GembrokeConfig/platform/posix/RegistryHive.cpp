#include "platform/posix/RegistryHive.h"

#include <algorithm>
#include <utility>

#include "platform/TextScan.h"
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

using scan::hexDigit;
using scan::HexDigits;

std::string_view trimBlanks(std::string_view text) { return scan::trim(text, scan::isBlank); }

// Splits a path at '\'. False for an empty key name (one trailing '\' aside).
bool splitPath(std::string_view path, std::vector<std::string_view>& names)
{
    names.clear();
    if (path.ends_with('\\')) path.remove_suffix(1);
    if (path.empty()) return true;
    for (;;) {
        const std::size_t separator = path.find('\\');
        const std::string_view name = path.substr(0, separator);
        if (name.empty()) return false;
        names.push_back(name);
        if (separator == std::string_view::npos) return true;
        path.remove_prefix(separator + 1);
    }
}

// The physical lines of the text, any of CR, LF and CRLF ending one.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (scan::LineScanner scanner(text); !scanner.done();) lines.push_back(scanner.next().text);
    return lines;
}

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

std::string escapeQuoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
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

void appendHexBytes(std::string& out, std::string_view data, std::size_t column)
{
    // Wrapped like regedit's export: lines of at most 80 characters, each
    // ending in ",\" and the next one indented by two blanks.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
            ++column;
            if (column > 76) {
                out.append("\\").append(Crlf).append("  ");
                column = 2;
            }
        }
        const auto byte = static_cast<unsigned char>(data[i]);
        out.push_back(HexDigits[byte >> 4]);
        out.push_back(HexDigits[byte & 0x0f]);
        column += 2;
    }
}

// How the texts of one save are written: in a version 5 file the string
// data is UTF-16, and a UTF-8 file must stay strict UTF-8.
struct TextRules {
    bool unicode = false;
    bool strictUtf8 = false;
};

void appendValue(std::string& out, const RegistryHive::Value& value, TextRules rules)
{
    const std::size_t lineStart = out.size();
    out.append(value.name.empty() ? std::string("@") : escapeQuoted(value.name)).append("=");
    std::string text;
    if (value.type == RegTypeString && !rules.unicode && fitsStringForm(value.data)) {
        out.append(escapeQuoted(std::string_view(value.data).substr(0, value.data.size() - 1)));
    } else if (value.type == RegTypeString && rules.unicode && fitsStringForm(value.data, rules.strictUtf8, text)) {
        out.append(escapeQuoted(text));
    } else if (value.type == RegTypeDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (std::size_t i = 4; i-- > 0;) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
        out.append("dword:");
        appendHexNumber(out, number, 8);
    } else {
        if (value.type == RegTypeBinary) {
            out.append("hex:");
        } else {
            out.append("hex(");
            appendHexNumber(out, value.type, 1);
            out.append("):");
        }
        appendHexBytes(out, value.data, out.size() - lineStart);
    }
    out.append(Crlf);
}

void appendKey(std::string& out, const RegistryHive::Key& key, const std::string& path, bool isRoot, TextRules rules)
{
    if (!isRoot || !key.values().empty()) {
        out.append("[").append(path).append("]").append(Crlf);
        for (const RegistryHive::Value& value : key.values()) appendValue(out, value, rules);
        out.append(Crlf);
    }
    for (const auto& child : key.children()) appendKey(out, *child, path + '\\' + child->name(), false, rules);
}

// The form of a file from its byte-order mark and first line, and its text
// without the mark (converted to UTF-8 when it is UTF-16). Null with `error`
// set when the first line is neither header.
std::optional<RegFileForm> detectForm(std::string_view file, std::string& text, RegistryHive::ParseError& error)
{
    bool utf16 = false;
    bool utf8Mark = false;
    if (file.starts_with(Utf16Mark)) {
        utf16 = true;
        text = utf16ToUtf8(file.substr(Utf16Mark.size()));
    } else {
        utf8Mark = file.starts_with(Utf8Mark);
        text = std::string(file.substr(utf8Mark ? Utf8Mark.size() : 0));
    }
    const std::string_view firstLine = scan::trimRight(scan::LineScanner(text).next().text, scan::isBlank);
    error.line = 1;
    if (firstLine == Version5Header) {
        return utf16      ? RegFileForm::Version5Utf16
               : utf8Mark ? RegFileForm::Version5Utf8WithMark
                          : RegFileForm::Version5Utf8;
    }
    if (firstLine == Regedit4Header && !utf16) {
        return utf8Mark ? RegFileForm::Regedit4AfterUtf8Mark : RegFileForm::Regedit4;
    }
    if (firstLine == Regedit4Header) {
        error.reason =
            "a REGEDIT4 file holds single-byte text, not UTF-16 (that is " + std::string(Version5Header) + ")";
    } else {
        error.notRegistryFile = true;
        error.reason = "its first line must be " + std::string(Regedit4Header) + " or " + std::string(Version5Header);
    }
    return std::nullopt;
}

}  // namespace

RegistryHive::Key* RegistryHive::Key::child(std::string_view name) const
{
    const auto found = childIndex_.find(name);
    return found == childIndex_.end() ? nullptr : children_[found->second].get();
}

RegistryHive::Key& RegistryHive::Key::ensureChild(std::string_view name)
{
    if (Key* existing = child(name)) return *existing;
    children_.push_back(std::make_unique<Key>(std::string(name)));
    childIndex_.emplace(std::string(name), children_.size() - 1);
    return *children_.back();
}

const RegistryHive::Value* RegistryHive::Key::value(std::string_view name) const
{
    const auto found = valueIndex_.find(name);
    return found == valueIndex_.end() ? nullptr : &values_[found->second];
}

void RegistryHive::Key::setValue(std::string_view name, std::uint32_t type, std::string data)
{
    if (const auto found = valueIndex_.find(name); found != valueIndex_.end()) {
        Value& existing = values_[found->second];
        existing.type = type;
        existing.data = std::move(data);
        return;
    }
    values_.push_back(Value{std::string(name), type, std::move(data)});
    valueIndex_.emplace(std::string(name), values_.size() - 1);
}

RegistryHive::RegistryHive(RegFileForm form) : root_(std::make_unique<Key>(std::string(RootName))), form_(form) {}

bool RegistryHive::holdsUnicode() const
{
    return form_ != RegFileForm::Regedit4 && form_ != RegFileForm::Regedit4AfterUtf8Mark;
}

bool RegistryHive::isStorableName(std::string_view name)
{
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

RegistryHive::Key* RegistryHive::find(std::string_view path) const
{
    std::vector<std::string_view> names;
    if (!splitPath(path, names)) return nullptr;
    Key* key = root_.get();
    for (std::string_view name : names) {
        key = key->child(name);
        if (key == nullptr) return nullptr;
    }
    return key;
}

RegistryHive::Key* RegistryHive::create(std::string_view path)
{
    std::vector<std::string_view> names;
    if (!splitPath(path, names)) return nullptr;
    for (std::string_view name : names) {
        if (!isStorableName(name)) return nullptr;
    }
    Key* key = root_.get();
    for (std::string_view name : names) key = &key->ensureChild(name);
    return key;
}

namespace {

// The steps of RegistryHive::parse. Each says why a line is refused in
// `reason` and returns false.

// A "[HKEY_CURRENT_USER\path]" line: the key it names, made when missing,
// becomes `current`.
bool readKeyLine(std::string_view line, RegistryHive& hive, RegistryHive::Key*& current, std::string& reason)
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
    current = hive.create(below);
    if (current == nullptr) {
        reason = "the key path has an empty key name";
        return false;
    }
    return true;
}

// The name of a value line ("" for '@') and what follows its '='.
bool readValueName(std::string_view line, std::string& name, std::string_view& data, std::string& reason)
{
    std::size_t at = 0;
    if (line.front() == '@') {
        at = 1;
    } else if (!readQuoted(line, at, name, reason)) {
        return false;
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
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
    return true;
}

// What follows "hex": an optional "(type)", ':' and the bytes. A trailing
// backslash continues the list on the next line; `index` is then moved to
// the last line the value takes.
bool readHexData(std::string_view rest, const std::vector<std::string_view>& lines, std::size_t& index,
                 std::uint32_t& type, std::string& data, std::string& reason)
{
    type = RegTypeBinary;
    if (rest.starts_with('(')) {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos || !readHexNumber(rest.substr(1, close - 1), type)) {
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
        if (++index == lines.size()) {
            reason = "the hex data goes on past the end of the file";
            return false;
        }
        rest = trimBlanks(lines[index]);
    }
    bytes.append(rest);
    if (!readHexBytes(bytes, data)) {
        reason = "the hex data is not a list of bytes like 6a,0d";
        return false;
    }
    return true;
}

// A value line (and its continuation lines, which move `index`), stored in
// `key`.
bool readValueLine(const std::vector<std::string_view>& lines, std::size_t& index, bool unicode, RegistryHive::Key& key,
                   std::string& reason)
{
    std::string name;
    std::string_view rest;
    if (!readValueName(trimBlanks(lines[index]), name, rest, reason)) return false;

    std::string data;
    std::uint32_t type = RegTypeString;
    bool read = false;
    if (rest.starts_with('"')) {
        read = readStringData(rest, unicode, data, reason);
    } else if (rest.starts_with("dword:")) {
        type = RegTypeDword;
        read = readDwordData(rest.substr(6), data, reason);
    } else if (rest.starts_with("hex")) {
        read = readHexData(rest.substr(3), lines, index, type, data, reason);
    } else if (rest == "-") {
        reason = "deleting values is not supported here";
    } else {
        reason = "the value is not a quoted text, dword: or hex:";
    }
    if (read) key.setValue(name, type, std::move(data));
    return read;
}

}  // namespace

std::optional<RegistryHive> RegistryHive::parse(std::string_view file, ParseError& error)
{
    error = ParseError{};
    std::string text;
    const std::optional<RegFileForm> form = detectForm(file, text, error);
    if (!form) return std::nullopt;
    const std::vector<std::string_view> lines = splitLines(text);
    auto fail = [&error](std::size_t index, std::string reason) {
        error.line = index + 1;
        error.reason = std::move(reason);
        return std::nullopt;
    };

    RegistryHive hive(*form);
    const bool unicode = hive.holdsUnicode();
    if (*form == RegFileForm::Version5Utf16 && (file.size() - Utf16Mark.size()) % 2 != 0) {
        const bool lineEnded = text.ends_with('\n') || text.ends_with('\r');
        return fail(lines.size() - (lineEnded ? 0 : 1), "the UTF-16 text ends in half a character");
    }
    Key* current = nullptr;
    std::string reason;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string_view line = trimBlanks(lines[index]);
        if (line.empty() || line.front() == ';') continue;
        // UTF-16 was decoded already; a UTF-8 file is checked line by line
        // so that a bad byte is reported where it is.
        if (unicode && *form != RegFileForm::Version5Utf16 && !isStrictUtf8(line)) {
            return fail(index, "the text is not UTF-8");
        }
        if (line.front() == '[') {
            if (!readKeyLine(line, hive, current, reason)) return fail(index, reason);
            continue;
        }
        if (line.front() != '"' && line.front() != '@') return fail(index, "expected a key or a value");
        if (current == nullptr) return fail(index, "a value comes before the first key");
        // A value is reported at its first line, wherever in its
        // continuation lines the fault is.
        const std::size_t valueLine = index;
        if (!readValueLine(lines, index, unicode, *current, reason)) return fail(valueLine, reason);
    }
    return hive;
}

std::string RegistryHive::serialise() const
{
    const TextRules rules{holdsUnicode(),
                          form_ == RegFileForm::Version5Utf8 || form_ == RegFileForm::Version5Utf8WithMark};
    std::string text(holdsUnicode() ? Version5Header : Regedit4Header);
    text.append(Crlf).append(Crlf);
    appendKey(text, *root_, std::string(RootName), true, rules);
    switch (form_) {
    case RegFileForm::Regedit4:
    case RegFileForm::Version5Utf8:
        return text;
    case RegFileForm::Regedit4AfterUtf8Mark:
    case RegFileForm::Version5Utf8WithMark:
        return std::string(Utf8Mark) + text;
    case RegFileForm::Version5Utf16:
        break;
    }
    // Every text in a UTF-16 hive came from UTF-16 or from the program's
    // single-byte texts, so it converts back.
    return std::string(Utf16Mark) + utf8ToUtf16(text).value_or(std::string());
}

}  // namespace gembroke::platform::posix
