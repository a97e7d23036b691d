// HKEY_CURRENT_USER held in memory, read from and written to the text that
// regedit imports and exports. No file access here (PosixRegistry.cpp does
// that).
//
// The text: a first line "REGEDIT4" or "Windows Registry Editor Version 5.00";
// then "[HKEY_CURRENT_USER\path]" lines, each followed by the key's values:
//   "name"="text"         REG_SZ whose data is text plus one NUL; \\ and \"
//                         stand for \ and ", \n and \r (as Wine's regedit
//                         writes them) for LF and CR
//   @=...                 the key's unnamed value
//   "name"=dword:0000002a REG_DWORD
//   "name"=hex:61,62      REG_BINARY, and hex(N): for any other type N; a line
//                         ending in '\' goes on in the next line
// Blank lines and lines starting with ';' are ignored. Deletion entries ("[-"
// and "=-") are refused: the file is the state of the keys, not a patch. So
// is a key more than 512 levels below HKEY_CURRENT_USER, the registry's limit.
//
// Data is kept byte for byte with its type. On output a REG_SZ value takes the
// string form only when that gives back the same bytes (one final NUL and no
// other, no control characters but tab); anything else is written as hex(1),
// so every value survives a save and a load unchanged.
//
// The two forms differ in their texts. A REGEDIT4 file holds single-byte
// text, and the hive keeps its bytes as they are. A version 5 file holds
// Unicode (UTF-16LE with a byte-order mark, as regedit writes it, or UTF-8),
// and the hive keeps it the way the registry does: names as UTF-8, the data
// of the string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as UTF-16LE, in
// hex form too. Converting to the program's single-byte texts is the caller's
// business (TextEncoding.h), so that values nobody asks for stay exactly as
// they were, whatever characters they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/CaseInsensitive.h"

namespace gembroke::platform::posix {

inline constexpr std::uint32_t RegTypeString = 1;        // REG_SZ
inline constexpr std::uint32_t RegTypeExpandString = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t RegTypeBinary = 3;        // REG_BINARY
inline constexpr std::uint32_t RegTypeDword = 4;         // REG_DWORD
inline constexpr std::uint32_t RegTypeMultiString = 7;   // REG_MULTI_SZ

// The first line of a mirror file and its encoding. Version 5 without a
// byte-order mark is UTF-8; a UTF-8 mark in front of REGEDIT4 is kept, and
// the text after it is still taken byte for byte.
enum class RegFileForm {
    Regedit4,
    Regedit4AfterUtf8Mark,
    Version5Utf16,  // regedit's default
    Version5Utf8,
    Version5Utf8WithMark,
};

// Whether data of this type is text, which a version 5 file holds as UTF-16.
constexpr bool isRegStringType(std::uint32_t type)
{
    return type == RegTypeString || type == RegTypeExpandString || type == RegTypeMultiString;
}

class RegistryHive {
public:
    struct Value {
        std::string name;  // spelling as first written
        std::uint32_t type = RegTypeString;
        std::string data;  // the bytes exactly as stored
    };

    class Key {
    public:
        explicit Key(std::string name) : name_(std::move(name)) {}
        Key(const Key&) = delete;
        Key& operator=(const Key&) = delete;

        const std::string& name() const { return name_; }

        // The subkey of that name (any case), or null.
        Key* child(std::string_view name) const;
        // The subkey of that name, added when missing.
        Key& ensureChild(std::string_view name);
        const std::vector<std::unique_ptr<Key>>& children() const { return children_; }

        // The value of that name (any case; "" is the unnamed value), or null.
        const Value* value(std::string_view name) const;
        // Sets a value; an existing one keeps the spelling of its name.
        void setValue(std::string_view name, std::uint32_t type, std::string data);
        const std::vector<Value>& values() const { return values_; }

    private:
        using Index = std::unordered_map<std::string, std::size_t, CaseInsensitiveHash, CaseInsensitiveEqual>;
        std::string name_;
        std::vector<std::unique_ptr<Key>> children_;
        Index childIndex_;
        std::vector<Value> values_;
        Index valueIndex_;
    };

    struct ParseError {
        std::size_t line = 0;  // 1-based line of the file
        std::string reason;
        // The first line is neither header: not a registry file at all,
        // rather than a damaged one.
        bool notRegistryFile = false;
    };

    // An empty HKEY_CURRENT_USER, as REGEDIT4 or in the given form.
    RegistryHive() : RegistryHive(RegFileForm::Regedit4) {}
    explicit RegistryHive(RegFileForm form);

    // Null on a file that does not parse; `error` then says where and why.
    // The form is taken from the file.
    static std::optional<RegistryHive> parse(std::string_view file, ParseError& error);

    // The whole hive as file bytes in its form, CRLF line ends, keys depth
    // first in the order they were made.
    std::string serialise() const;

    RegFileForm form() const { return form_; }
    // Version 5: names are UTF-8 and string data UTF-16LE (see above).
    bool holdsUnicode() const;

    // Paths are relative to HKEY_CURRENT_USER, with '\' between key names; ""
    // is HKEY_CURRENT_USER itself and one trailing '\' is allowed.
    // find: the key, or null when it (or a parent) is missing.
    Key* find(std::string_view path) const;
    // create: the key, made with every missing parent; null for a path with an
    // empty key name or one that the text form cannot hold (a line break).
    Key* create(std::string_view path);

    // Whether a name can be written to the file (no line breaks, no NUL).
    static bool isStorableName(std::string_view name);

private:
    std::unique_ptr<Key> root_;
    RegFileForm form_;
};

}  // namespace gembroke::platform::posix
