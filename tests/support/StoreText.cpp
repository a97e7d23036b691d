/*
 * Turns REGEDIT4 text, and on Windows the live registry, into one map of keys and values that
 * tests can compare. The parser and the export both index keys and values by upper-case name and
 * keep the original spelling beside it, so contents from either source can be set side by side.
 * The parser works on views into the caller's text and copies out only what it keeps. Helpers then
 * add parent keys or cut out one branch, and the result ends as sorted text. Failures throw
 * std::runtime_error, in the parser with the line they concern.
 */
#include "support/StoreText.h"

#include <cctype>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace gembroke::test {

namespace {

constexpr std::string_view Blanks = " \t";
constexpr std::string_view RootName = "HKEY_CURRENT_USER";

// The registry's value types, by number (REG_SZ, REG_BINARY, REG_DWORD).
constexpr std::uint32_t TypeString = 1;
constexpr std::uint32_t TypeBinary = 3;
constexpr std::uint32_t TypeDword = 4;

std::string_view trim(std::string_view text, std::string_view what)
{
    const std::size_t first = text.find_first_not_of(what);
    // Text made only of the unwanted characters has no first character to keep; substr would throw
    // on npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(what) - first + 1);
}

std::string upper(std::string_view text)
{
    std::string out(text);
    // std::toupper is undefined for negative values, which a plain char above 0x7f may be, hence
    // the cast first.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Lines split at CRLF, LF or CR.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') continue;
        lines.push_back(text.substr(start, at - start));
        // Steps over the LF of a CRLF pair, which would otherwise count as an extra empty line.
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        start = at + 1;
    }
    // The last line may lack a line end. Text that does end in one yields no empty line after it.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint32_t hexNumber(std::string_view digits, std::string_view line)
{
    // Eight digits are exactly 32 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 8) throw std::runtime_error("bad hex number in: " + std::string(line));
    std::uint32_t number = 0;
    for (char c : digits) {
        if (hexDigit(c) < 0) throw std::runtime_error("bad hex number in: " + std::string(line));
        number = number * 16 + static_cast<std::uint32_t>(hexDigit(c));
    }
    return number;
}

// A quoted text starting at text[at] == '"'; `at` ends after the closing quote.
std::string readQuoted(std::string_view text, std::size_t& at)
{
    std::string out;
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (c == '\\') {
            // A backslash must be followed by another backslash or a quote. Anything else, or the
            // end of the text, leaves the loop for the throw below, as a missing closing quote
            // does.
            if (++at == text.size() || (text[at] != '\\' && text[at] != '"')) break;
            c = text[at];
        }
        out.push_back(c);
    }
    throw std::runtime_error("bad quoted text in: " + std::string(text));
}

}  // namespace

RegContents readRegFile(std::string_view text)
{
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || trim(lines[0], Blanks) != "REGEDIT4") throw std::runtime_error("not a REGEDIT4 file");

    RegContents contents;
    RegKey* current = nullptr;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string_view line = trim(lines[index], Blanks);
        if (line.empty() || line.front() == ';') continue;

        if (line.front() == '[') {
            if (line.back() != ']') throw std::runtime_error("bad key line: " + std::string(line));
            std::string_view path = line.substr(1, line.size() - 2);
            // The root's name matches in any case. The character after it must be a backslash, so
            // that HKEY_CURRENT_USERS is not taken for the root with an "S" left over.
            if (upper(path.substr(0, RootName.size())) != RootName ||
                (path.size() > RootName.size() && path[RootName.size()] != '\\')) {
                throw std::runtime_error("key not below HKEY_CURRENT_USER: " + std::string(line));
            }
            path.remove_prefix(RootName.size());
            // A line naming the root alone leaves an empty path, which then stands for
            // HKEY_CURRENT_USER itself.
            if (path.starts_with('\\')) path.remove_prefix(1);
            // A key listed twice, in whatever case, continues the same entry: its values are
            // merged and the later spelling of the path is kept. Map nodes do not move, so the
            // pointer stays good while more keys are added.
            current = &contents[upper(path)];
            current->path = std::string(path);
            continue;
        }

        if (current == nullptr) throw std::runtime_error("value before the first key: " + std::string(line));
        RegValue value;
        // The position after the name: 1 is just past an "@", whose value name stays empty. A
        // quoted name starts over at 0 and readQuoted moves the position past its closing quote.
        std::size_t at = 1;
        if (line.front() == '"') {
            at = 0;
            value.name = readQuoted(line, at);
        } else if (line.front() != '@') {
            throw std::runtime_error("bad value line: " + std::string(line));
        }
        if (at == line.size() || line[at] != '=') throw std::runtime_error("no '=' in: " + std::string(line));
        std::string_view rest = line.substr(at + 1);

        if (rest.starts_with('"')) {
            std::size_t end = 0;
            value.type = TypeString;
            // The registry stores a string with its terminator, so "ab" becomes three bytes.
            value.data = readQuoted(rest, end) + '\0';
            if (end != rest.size()) throw std::runtime_error("text after the quote in: " + std::string(line));
        } else if (rest.starts_with("dword:")) {
            const std::uint32_t number = hexNumber(rest.substr(6), line);
            value.type = TypeDword;
            // Lowest byte first, as the registry stores a REG_DWORD: dword:00000102 becomes 02 01
            // 00 00.
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
        } else if (rest.starts_with("hex")) {
            rest.remove_prefix(3);
            value.type = TypeBinary;
            if (rest.starts_with('(')) {
                const std::size_t close = rest.find(')');
                if (close == std::string_view::npos) throw std::runtime_error("bad hex type in: " + std::string(line));
                // The type in the brackets is hexadecimal too: hex(a): gives type 10. Whatever the
                // type, the data is kept as the listed bytes, with no terminator added.
                value.type = hexNumber(rest.substr(1, close - 1), line);
                rest.remove_prefix(close + 1);
            }
            if (!rest.starts_with(':')) throw std::runtime_error("no ':' after hex in: " + std::string(line));
            rest.remove_prefix(1);
            std::string bytes;
            // Joins continued lines without their backslashes. It advances the outer loop's index,
            // so that the lines used here are not parsed again as values; `line` remains the first
            // one, for the error messages.
            while (rest.ends_with('\\')) {
                bytes.append(rest.substr(0, rest.size() - 1));
                if (++index == lines.size()) throw std::runtime_error("hex data past the end in: " + std::string(line));
                rest = trim(lines[index], Blanks);
            }
            bytes.append(rest);
            std::string_view list = bytes;
            // An empty list gives empty data and a comma at the very end is accepted, but an empty
            // item between two commas throws in hexNumber.
            while (!list.empty()) {
                const std::size_t comma = list.find(',');
                const std::string_view byte = trim(list.substr(0, comma), Blanks);
                value.data.push_back(static_cast<char>(hexNumber(byte, line)));
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else {
            throw std::runtime_error("bad value in: " + std::string(line));
        }
        // The index is worked out before the assignment moves from `value`, so the name is still
        // whole here. A repeated name replaces the earlier value.
        current->values[upper(value.name)] = std::move(value);
    }
    return contents;
}

std::string regAsText(const RegContents& contents)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (const auto& [path, key] : contents) {
        out.append("[").append(path).append("]\n");
        for (const auto& [name, value] : key.values) {
            // Path and name come from the upper-case map keys, so two contents that differ only in
            // spelling give the same text.
            out.append(name.empty() ? "@" : "\"" + name + "\"").append(" type ").append(std::to_string(value.type));
            out.append(": \"");
            for (char c : value.data) {
                const auto byte = static_cast<unsigned char>(c);
                // Backslashes are escaped as well, so that a literal \x00 in the data cannot look
                // like a NUL byte. A dword of 1 reads: type 4: "\x01\x00\x00\x00".
                if (byte >= 0x20 && byte < 0x7f && c != '\\') {
                    out.push_back(c);
                } else {
                    out.append("\\x").append(1, Digits[byte >> 4]).append(1, Digits[byte & 0x0f]);
                }
            }
            out.append("\"\n");
        }
    }
    return out;
}

RegContents withParentKeys(RegContents contents)
{
    // Gathered first and added afterwards, so that the map does not grow while it is being walked.
    std::vector<std::string> parents;
    for (const auto& [folded, key] : contents) {
        // Cuts the path before each backslash in turn: A\B\C gives A and A\B.
        for (std::size_t at = key.path.find('\\'); at != std::string::npos; at = key.path.find('\\', at + 1)) {
            parents.push_back(key.path.substr(0, at));
        }
    }
    for (const std::string& parent : parents) {
        RegKey& key = contents[upper(parent)];
        // Only a key just created has its path filled in; one already listed keeps its own
        // spelling.
        if (key.path.empty()) key.path = parent;
    }
    return contents;
}

RegContents regBelow(const RegContents& contents, const std::string& root)
{
    const std::string prefix = upper(root);
    RegContents below;
    for (const auto& [path, key] : contents) {
        // The backslash after the prefix keeps out siblings whose names merely begin alike, such
        // as SOFTWARE\NORVAK2 when the root is SOFTWARE\NORVAK.
        if (path == prefix || path.starts_with(prefix + '\\')) below.emplace(path, key);
    }
    return below;
}

std::string regTopKey(const std::string& path)
{
    const std::size_t first = path.find('\\');
    if (first == std::string::npos) return {};
    // With exactly two names there is no second backslash; find returns npos and substr takes the
    // whole path.
    return path.substr(0, path.find('\\', first + 1));
}

#ifdef _WIN32

namespace {

struct KeyCloser {
    void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

void exportKey(HKEY key, const std::string& path, RegContents& contents)
{
    // Entered before any value or subkey is read, so that an empty key appears in the result too.
    RegKey& entry = contents[upper(path)];
    entry.path = path;

    DWORD subKeys = 0, longestSubKey = 0, values = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values, &longestName,
                         &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot query HKEY_CURRENT_USER\\" + path);
    }
    for (DWORD i = 0; i < values; ++i) {
        // The reported longest name does not count its terminator, which the call needs room for.
        // Afterwards both strings are cut to the sizes the call returned.
        std::string name(longestName + 1, '\0');
        std::string data(longestData + 1, '\0');
        DWORD nameSize = longestName + 1;
        DWORD dataSize = longestData + 1;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &dataSize) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot read a value of HKEY_CURRENT_USER\\" + path);
        }
        name.resize(nameSize);
        data.resize(dataSize);
        entry.values[upper(name)] = RegValue{name, type, data};
    }
    for (DWORD i = 0; i < subKeys; ++i) {
        std::string name(longestSubKey + 1, '\0');
        DWORD nameSize = longestSubKey + 1;
        if (RegEnumKeyExA(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot list the keys of HKEY_CURRENT_USER\\" + path);
        }
        name.resize(nameSize);
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot open HKEY_CURRENT_USER\\" + path + "\\" + name);
        }
        // Closes the child when the recursion returns or throws.
        const Key opened(child);
        exportKey(child, path + "\\" + name, contents);
    }
}

}  // namespace

void registryImport(const RegContents& contents)
{
    for (const auto& [folded, key] : contents) {
        HKEY handle = nullptr;
        // Creates missing parents on the way, so `contents` need not list them. Values already in
        // the registry under other names stay.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &handle, nullptr) != ERROR_SUCCESS) {
            throw std::runtime_error("cannot create HKEY_CURRENT_USER\\" + key.path);
        }
        const Key opened(handle);
        for (const auto& [name, value] : key.values) {
            // A null name addresses the key's default value.
            if (RegSetValueExA(handle, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                               reinterpret_cast<const BYTE*>(value.data.data()),
                               static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS) {
                throw std::runtime_error("cannot set " + value.name + " in HKEY_CURRENT_USER\\" + key.path);
            }
        }
    }
}

RegContents registryExport(const std::string& root)
{
    RegContents contents;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return contents;
    const Key opened(handle);
    exportKey(handle, root, contents);
    return contents;
}

void registryDeleteTree(const std::string& root)
{
    const LONG status = RegDeleteTreeA(HKEY_CURRENT_USER, root.c_str());
    // A tree that is not there counts as deleted, so cleaning up twice does no harm.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        throw std::runtime_error("cannot delete HKEY_CURRENT_USER\\" + root);
    }
}

#endif

}  // namespace gembroke::test
