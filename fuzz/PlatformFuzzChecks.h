// What must hold for every input of the platform layer's own parsers: the
// INI engine (platform/ini, behind the profile functions of both builds)
// reading and editing a file, and the regedit text of the POSIX registry
// mirror (REGEDIT4 or version 5). Same contract as FuzzChecks.h: each check
// returns a description of the first broken property, or nothing.
#pragma once

#include <cstdio>
#include <iterator>
#include <map>
#include <utility>

#include "FuzzChecks.h"
#include "platform/Platform.h"
#include "text/CaseInsensitive.h"
#include "platform/ini/IniDocument.h"
#include "platform/ini/ProfileCache.h"
#include "platform/posix/RegistryCache.h"
#include "platform/posix/RegistryHive.h"
#include "platform/posix/TextEncoding.h"

namespace gembroke::fuzz {

namespace detail {

inline std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Pieces of the text between the characters that delimit INI names, so that
// lookups hit the names the input really has; without NULs, since the
// profile functions take C strings.
inline std::vector<std::string> harvestNames(std::string_view text, std::size_t limit, bool identifiersOnly)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size() && names.size() < limit; ++i) {
        if (i < text.size() && std::string_view("[]=;\r\n", 7).find(text[i]) == std::string_view::npos) continue;
        const std::string_view piece = trimmed(text.substr(start, i - start), " \t");
        start = i + 1;
        if (piece.empty()) continue;
        bool identifier = true;
        for (const char c : piece) {
            identifier =
                identifier && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        }
        if (identifiersOnly && !identifier) continue;
        names.emplace_back(piece);
    }
    return names;
}

// The number at the start of a value as the C library reads it: blanks, a
// sign, then decimal digits or, after "0x", hexadecimal ones; wrapped to 32 bits.
inline std::uint32_t referenceProfileInt(std::string_view value)
{
    const std::string copy(value);
    std::size_t at = copy.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos) return 0;
    if (copy[at] == '+' || copy[at] == '-') ++at;
    const bool hex = copy.compare(at, 2, "0x") == 0;
    errno = 0;
    const unsigned long long wide = std::strtoull(copy.c_str(), nullptr, hex ? 16 : 10);
    if (errno != ERANGE) return static_cast<std::uint32_t>(wide);

    // Beyond 64 bits: the same digits, reduced modulo 2^32 one by one.
    std::uint64_t magnitude = 0;
    const std::uint64_t base = hex ? 16 : 10;
    for (std::size_t i = at + (hex ? 2 : 0); i < copy.size(); ++i) {
        const char c = copy[i];
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        } else {
            break;
        }
        magnitude = (magnitude * base + digit) % (std::uint64_t{1} << 32);
    }
    const auto low = static_cast<std::uint32_t>(magnitude);
    return copy.find('-') < at ? 0u - low : low;
}

inline bool writeScratchFile(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// One lookup through the profile functions, compared with the document's own.
inline Finding checkProfileRead(const std::string& section, const std::string& key,
                                const std::optional<std::string_view>& value, std::size_t capacity,
                                const std::string& file)
{
    const std::string where = "[" + section + "] " + key + ": ";
    constexpr int DefaultNumber = -7;
    constexpr std::string_view DefaultText = "dflt  ";
    constexpr std::string_view DefaultTextRead = "dflt";  // without its trailing blanks

    std::vector<char> buffer(capacity + 1, '#');
    const std::string defaultText(DefaultText);
    const std::size_t placed = platform::profileReadString(section.c_str(), key.c_str(), defaultText.c_str(),
                                                           buffer.data(), capacity, file.c_str());
    const std::string_view full = value ? *value : DefaultTextRead;
    const std::size_t expected = capacity == 0 ? 0 : (full.size() < capacity - 1 ? full.size() : capacity - 1);
    if (placed != expected) {
        return where + "profileReadString places " + std::to_string(placed) + " characters into " +
               std::to_string(capacity) + " instead of " + std::to_string(expected);
    }
    if (capacity != 0 &&
        ((placed != 0 && std::memcmp(buffer.data(), full.data(), placed) != 0) || buffer[placed] != '\0')) {
        return where + "profileReadString does not place the start of " + printable(full) + " and a NUL";
    }
    if (buffer[capacity] != '#' || (capacity == 0 && buffer[0] != '#')) {
        return where + "profileReadString writes past a capacity of " + std::to_string(capacity);
    }

    const std::uint32_t number = platform::profileReadInt(section.c_str(), key.c_str(), DefaultNumber, file.c_str());
    const std::uint32_t expectedNumber =
        (!value || value->empty()) ? static_cast<std::uint32_t>(DefaultNumber) : referenceProfileInt(*value);
    if (number != expectedNumber) {
        return where + "profileReadInt reads " + printable(value.value_or("")) + " as " + std::to_string(number) +
               " instead of " + std::to_string(expectedNumber);
    }
    return std::nullopt;
}

// Line contents, any of CR, LF and CRLF ending a line.
inline std::vector<std::string_view> lineTexts(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t stop = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, stop));
        if (stop == std::string_view::npos) break;
        text.remove_prefix(stop + (text.substr(stop, 2) == "\r\n" ? 2 : 1));
    }
    return lines;
}

}  // namespace detail

// Parses the input as an INI file and looks up sections and keys that it
// names, through the document and through the profile functions (which read
// it from `scratchFile`, written once per call) with small capacities.
inline Finding checkIniRead(Bytes input, const std::string& scratchFile)
{
    using platform::ini::IniDocument;
    const std::string_view text = asText(input);
    const IniDocument document{std::string(text)};
    if (document.serialise() != text) return std::string("an unedited document does not give back its bytes");

    std::vector<std::string> sections = {"setting", "Channel01", " EMAP16 "};
    std::vector<std::string> keys = {"nChConfigNum", "MotRegion", " LogUser "};
    for (std::string& name : detail::harvestNames(text, 5, false)) {
        sections.push_back(name);
        keys.push_back(std::move(name));
    }

    if (!detail::writeScratchFile(scratchFile, text)) return "cannot write the scratch file " + scratchFile;
    platform::ini::resetProfileCacheForTesting();
    // UTF-16 text is refused rather than read byte by byte: every read
    // through the profile functions then gives the default.
    const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    const bool refused = !platform::profileProblem(scratchFile.c_str()).empty();
    if (refused != utf16) {
        platform::ini::resetProfileCacheForTesting();
        return std::string(utf16 ? "a UTF-16 file is not refused" : "a file that is not UTF-16 is refused: ") +
               platform::profileProblem(scratchFile.c_str());
    }
    static constexpr std::size_t Capacities[] = {0, 1, 2, 5, 68, 4096};
    std::size_t round = 0;
    // Every value found goes through the profile functions, but only a few
    // of the many missing ones: each call costs a path lookup.
    int missingLeft = 4;
    Finding found;
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            const auto value = document.find(section, key);
            if (value && value->find_first_of("\r\n") != std::string_view::npos) {
                found = "[" + section + "] " + key + " reads a value with a line break";
            }
            if (value && text.find('[') == std::string_view::npos) {
                found = "a key is found in a file without sections";
            }
            if (!found && (value || missingLeft-- > 0)) {
                found = detail::checkProfileRead(section, key, refused ? std::nullopt : value,
                                                 Capacities[round++ % std::size(Capacities)], scratchFile);
            }
            if (found) break;
        }
        if (found) break;
    }
    platform::ini::resetProfileCacheForTesting();
    return found;
}

namespace detail {

// One edit as the input steers it: which section and key, and the value's bytes.
struct IniEditBytes {
    std::uint8_t section, key;
    std::string_view value;
};

// The edits at the front of the input; the cursor is left at the document.
inline std::vector<IniEditBytes> readIniEdits(InputCursor& cursor)
{
    std::vector<IniEditBytes> edits(cursor.byte() % 16u);
    for (IniEditBytes& edit : edits) {
        edit.section = cursor.byte();
        edit.key = cursor.byte();
        edit.value = cursor.take(cursor.byte() % 48u);
    }
    return edits;
}

struct IniNamePools {
    std::vector<std::string> sections, keys;
};

// Fixed names, some of which the document may lack, and the document's own.
inline IniNamePools iniWriteNamePools(std::string_view text)
{
    IniNamePools pools{{"setting", "Channel01", "Emap16", "Added"},
                       {"nChConfigNum", "motregion", "sRunProgPath", "added"}};
    for (std::string& name : harvestNames(text, 8, true)) {
        pools.sections.push_back(name);
        pools.keys.push_back(std::move(name));
    }
    return pools;
}

// The name that a choice byte steers to: the low six bits choose from the
// pool, the top bit flips the case of its letters, the next one adds spaces.
inline std::string pickIniName(const std::vector<std::string>& pool, std::uint8_t choice)
{
    std::string name = pool[(choice & 0x3fu) % pool.size()];
    if ((choice & 0x80u) != 0) {
        for (char& c : name) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
        }
    }
    if ((choice & 0x40u) != 0) name = "  " + name + " ";
    return name;
}

// A value the file can hold and that reads back unchanged: no line
// break or NUL, no blanks at the ends, not wrapped in quotes.
inline std::string storableIniValue(std::string_view bytes)
{
    std::string value(bytes);
    for (char& c : value) {
        if (c == '\r' || c == '\n' || c == '\0') c = '_';
    }
    value = std::string(trimmed(value, " \t\v"));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value.push_back('.');
    }
    return value;
}

// Names that differ only in case or surrounding spaces denote the same key.
inline std::string iniIdentity(const std::string& section, const std::string& key)
{
    std::string id;
    for (const char c : trimmed(section, " ")) id.push_back(gembroke::asciiLower(c));
    id.push_back('\n');
    for (const char c : trimmed(key, " ")) id.push_back(gembroke::asciiLower(c));
    return id;
}

// Every pooled key's value by its identity; the first spelling of an identity decides.
using IniSnapshot = std::map<std::string, std::optional<std::string>>;

inline IniSnapshot iniSnapshot(const platform::ini::IniDocument& document, const IniNamePools& pools)
{
    IniSnapshot before;
    for (const std::string& section : pools.sections) {
        for (const std::string& key : pools.keys) {
            const auto value = document.find(section, key);
            before.try_emplace(iniIdentity(section, key), value ? std::optional<std::string>(*value) : std::nullopt);
        }
    }
    return before;
}

struct IniWritten {
    std::string section, key, value;
};
// The last edit of each identity, which is the one that must read back.
using IniWrites = std::map<std::string, IniWritten>;

inline IniWrites applyIniEdits(platform::ini::IniDocument& document, const std::vector<IniEditBytes>& edits,
                               const IniNamePools& pools)
{
    IniWrites written;
    for (const IniEditBytes& edit : edits) {
        IniWritten w{pickIniName(pools.sections, edit.section), pickIniName(pools.keys, edit.key),
                     storableIniValue(edit.value)};
        document.set(w.section, w.key, w.value);
        written.insert_or_assign(iniIdentity(w.section, w.key), std::move(w));
    }
    return written;
}

// An edit that only the document in memory shows would be lost on saving.
inline Finding checkWrittenValues(const platform::ini::IniDocument& document, const platform::ini::IniDocument& reread,
                                  const IniWrites& written, const std::string& out)
{
    for (const auto& [id, w] : written) {
        const std::string where = "[" + w.section + "] " + w.key + " = " + printable(w.value);
        const auto inMemory = document.find(w.section, w.key);
        if (!inMemory || *inMemory != w.value) {
            return where + " reads back as " + (inMemory ? printable(*inMemory) : std::string("nothing")) +
                   " before saving";
        }
        const auto fromFile = reread.find(w.section, w.key);
        if (!fromFile || *fromFile != w.value) {
            return where + " reads back as " + (fromFile ? printable(*fromFile) : std::string("nothing")) +
                   " from the written file " + printable(out, 400);
        }
    }
    return std::nullopt;
}

// Setting one key must leave every other key reading as before, in its own
// section as in any other.
inline Finding checkUntouchedValues(const platform::ini::IniDocument& reread, const IniNamePools& pools,
                                    const IniWrites& written, const IniSnapshot& before, const std::string& out)
{
    for (const std::string& section : pools.sections) {
        for (const std::string& key : pools.keys) {
            const std::string id = iniIdentity(section, key);
            if (written.contains(id)) continue;
            const auto fromFile = reread.find(section, key);
            const std::optional<std::string> now = fromFile ? std::optional<std::string>(*fromFile) : std::nullopt;
            if (now != before.at(id)) {
                return "[" + section + "] " + key + " was not edited but reads " +
                       (now ? printable(*now) : std::string("nothing")) + " instead of " +
                       (before.at(id) ? printable(*before.at(id)) : std::string("nothing")) + " in " +
                       printable(out, 400);
            }
        }
    }
    return std::nullopt;
}

// Edits rewrite key lines and add lines; every other line of the file
// stays, in its order.
inline Finding checkOtherLinesKept(std::string_view text, const std::string& out)
{
    const std::vector<std::string_view> outLines = lineTexts(out);
    std::size_t next = 0;
    for (const std::string_view line : lineTexts(text)) {
        if (line.find('=') != std::string_view::npos) continue;
        while (next < outLines.size() && outLines[next] != line) ++next;
        if (next == outLines.size()) {
            return "the line " + printable(line) + " is lost or moved in " + printable(out, 400);
        }
        ++next;
    }
    return std::nullopt;
}

}  // namespace detail

// The first input byte gives the number of edits; each edit takes a section
// choice, a key choice, a value length and that many value bytes; the rest
// of the input is the document. Names are chosen among the document's own
// and a few fixed ones, with their case flipped or spaces around them.
inline Finding checkIniWrite(Bytes input)
{
    using platform::ini::IniDocument;
    InputCursor cursor(asText(input));
    const std::vector<detail::IniEditBytes> edits = detail::readIniEdits(cursor);
    const std::string_view text = cursor.rest();
    const detail::IniNamePools pools = detail::iniWriteNamePools(text);

    IniDocument document{std::string(text)};
    const detail::IniSnapshot before = detail::iniSnapshot(document, pools);
    const detail::IniWrites written = detail::applyIniEdits(document, edits, pools);

    const std::string out = document.serialise();
    const IniDocument reread{out};
    if (reread.serialise() != out) return std::string("the written file does not give back its bytes");
    if (Finding found = detail::checkWrittenValues(document, reread, written, out)) return found;
    if (Finding found = detail::checkUntouchedValues(reread, pools, written, before, out)) return found;
    return detail::checkOtherLinesKept(text, out);
}

namespace detail {

using platform::posix::RegistryHive;

inline Finding compareKeys(const RegistryHive::Key& a, const RegistryHive::Key& b, const std::string& path)
{
    if (a.name() != b.name()) return path + ": key " + printable(a.name()) + " comes back as " + printable(b.name());
    const std::vector<RegistryHive::Value> aValues = a.values();
    const std::vector<RegistryHive::Value> bValues = b.values();
    if (aValues.size() != bValues.size()) return path + ": the number of values changes";
    for (std::size_t i = 0; i < aValues.size(); ++i) {
        const RegistryHive::Value& x = aValues[i];
        const RegistryHive::Value& y = bValues[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) {
            return path + ": value " + printable(x.name) + " of type " + std::to_string(x.type) + " holding " +
                   printable(x.data) + " comes back as " + printable(y.name) + " of type " + std::to_string(y.type) +
                   " holding " + printable(y.data);
        }
    }
    if (a.children().size() != b.children().size()) return path + ": the number of subkeys changes";
    for (std::size_t i = 0; i < a.children().size(); ++i) {
        const std::string childPath = path + "\\" + std::string(a.children()[i]->name());
        if (Finding found = compareKeys(*a.children()[i], *b.children()[i], childPath)) return found;
    }
    return std::nullopt;
}

// Every key is found again by its path, whatever the case of its letters,
// and none is deeper than the registry allows (saving and releasing a hive
// recurse once per level).
inline Finding checkPaths(const RegistryHive& hive, const RegistryHive::Key& key, const std::string& path,
                          std::size_t depth)
{
    if (depth > 512) return "a key " + std::to_string(depth) + " levels deep is accepted";
    std::string upper = path;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (hive.find(path) != &key || hive.find(upper) != &key)
        return "the key " + printable(path) + " is not found by its path";
    for (const auto& child : key.children()) {
        const std::string childPath =
            path.empty() ? std::string(child->name()) : path + "\\" + std::string(child->name());
        if (Finding found = checkPaths(hive, *child, childPath, depth + 1)) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace detail

// Parses the input as a registry mirror; text that parses must survive a
// save and a load unchanged, key by key and byte by byte.
inline Finding checkRegedit(Bytes input)
{
    using platform::posix::RegistryHive;
    const std::string_view text = asText(input);
    RegistryHive::ParseError error;
    const std::optional<RegistryHive> hive = RegistryHive::parse(text, error);
    if (!hive) {
        if (error.line == 0 || error.reason.empty()) return std::string("a parse error names no line or no reason");
        if (error.line > detail::lineTexts(text).size() + 1) {
            return "a parse error names line " + std::to_string(error.line) + " of a shorter text";
        }
        return std::nullopt;
    }

    const std::string saved = hive->serialise();
    // The line checks look at the text; UTF-16 is looked at as UTF-8.
    const bool utf16 = hive->form() == platform::posix::RegFileForm::Version5Utf16;
    if (utf16 && !saved.starts_with("\xFF\xFE")) return std::string("a UTF-16 file is saved without its mark");
    const std::string savedText = utf16 ? platform::posix::utf16ToUtf8(saved.substr(2)) : saved;
    for (const std::string_view line : detail::lineTexts(savedText)) {
        if (line.starts_with('[') && line.find('\0') != std::string_view::npos) {
            return "a key line holds a NUL: " + printable(line);
        }
    }
    // Nothing was set, so every line stays as it was, line ends included.
    if (saved != text) return std::string("an unedited hive does not give back its bytes");
    RegistryHive::ParseError reloadError;
    const std::optional<RegistryHive> reloaded = RegistryHive::parse(saved, reloadError);
    if (!reloaded) {
        return "the saved text does not load: line " + std::to_string(reloadError.line) + ": " + reloadError.reason +
               " in " + printable(saved, 400);
    }
    if (reloaded->form() != hive->form()) return std::string("the saved file comes back in another form");
    if (Finding found = detail::compareKeys(*hive->find(""), *reloaded->find(""), "HKEY_CURRENT_USER")) return found;
    if (reloaded->serialise() != saved) return std::string("saving the reloaded hive gives other text");
    return detail::checkPaths(*hive, *hive->find(""), "", 0);
}

}  // namespace gembroke::fuzz
