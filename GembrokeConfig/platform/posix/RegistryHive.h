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
// Blank lines and lines starting with ';' mean nothing to the hive, and a
// save keeps them where they stood. Deletion entries ("[-"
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
//
// A mirror can be large (every plug-in's settings, or a whole exported
// branch) while the program reads and writes a few keys of it. So the hive
// keeps the loaded text (a UTF-16 file decoded to UTF-8 once) and points into
// it: a value is decoded only when someone asks for it, the values of a key
// whose lines are already exactly what a save writes stay one stretch of that
// text until the key is used, and a save hands the text on in pieces, the
// unchanged stretches straight from the loaded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileBytes.h"
#include "platform/NameIndex.h"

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

// Version 5, whatever its encoding.
constexpr bool isUnicodeForm(RegFileForm form)
{
    return form != RegFileForm::Regedit4 && form != RegFileForm::Regedit4AfterUtf8Mark;
}

// Whether data of this type is text, which a version 5 file holds as UTF-16.
constexpr bool isRegStringType(std::uint32_t type)
{
    return type == RegTypeString || type == RegTypeExpandString || type == RegTypeMultiString;
}

class RegistryHive {
    struct Storage;
    class Parser;

public:
    class Pieces;

public:
    // One value, decoded: what tools and tests that walk a hive look at.
    struct Value {
        std::string name;  // spelling as first written
        std::uint32_t type = RegTypeString;
        std::string data;  // the bytes exactly as stored
    };

    // How decode() hands out the data of the string types.
    enum class Text {
        Stored,  // as the hive keeps it (UTF-16LE in a version 5 hive)
        Ansi,    // as RegQueryValueExA does: Windows-1252, whatever the form
    };

    class Key {
    public:
        Key(const Key&) = delete;
        Key& operator=(const Key&) = delete;

        std::string_view name() const { return name_; }

        // The subkey of that name (any case), or null.
        Key* child(std::string_view name) const;
        const std::vector<std::unique_ptr<Key>>& children() const { return children_; }

        // The type of the value of that name (any case; "" is the unnamed
        // value), nothing when there is no such value; for the registry's
        // query, with texts as Text::Ansi. The data goes straight to `out`
        // when it takes at most `capacity` bytes (a null `out` takes
        // nothing), and `size` says what it takes either way. `scratch`
        // holds data that has to be decoded first.
        std::optional<std::uint32_t> readInto(std::string_view name, char* out, std::uint32_t capacity,
                                              std::uint32_t& size, std::string& scratch) const;
        // Sets a value; an existing one keeps the spelling of its name.
        void setValue(std::string_view name, std::uint32_t type, std::string_view data);
        // Every value, decoded, in the order they were made.
        std::vector<Value> values() const;

    private:
        friend class RegistryHive;
        friend class RegistryHive::Parser;
        friend class RegistryHive::Pieces;

        // A value as it is held: the text of its line(s) as read, for one
        // nobody changed whose text is exactly what a save writes, or else
        // the data bytes themselves.
        struct Slot {
            std::string_view name;   // decoded
            std::string_view bytes;  // asRead: the text (no final line end); else the data
            std::uint32_t type = RegTypeString;
            bool asRead = false;
            // Its line(s) in the loaded text, blanks included, without the
            // final line end (the last of them for a name given twice);
            // empty for a value the program added.
            std::string_view line;
            bool changed = false;  // set by the program: a save writes it anew
            // For one expanded from a block: its data is a quoted text
            // without escapes, from `dataAt` in `bytes` on.
            bool plainText = false;
            std::uint32_t dataAt = 0;
        };

        Key(std::string_view name, Storage& storage) : name_(name), storage_(&storage) {}

        // What the indexes ask: whether a position holds a name.
        auto childNames() const
        {
            return [this](std::size_t at, std::string_view name) {
                return equalsIgnoringCase(children_[at]->name_, name);
            };
        }
        static auto slotNames(const std::vector<Slot>& slots)
        {
            return [&slots](std::size_t at, std::string_view name) { return equalsIgnoringCase(slots[at].name, name); };
        }

        // The subkey of that name, added when missing; a new name is copied
        // unless it lies in the loaded text.
        Key& ensureChild(std::string_view name, bool copyName);
        bool hasValues() const { return !block_.empty() || !slots_.empty(); }
        static std::string_view writtenData(const Slot& slot);
        // The slot's data in the form asked for.
        void decode(const Slot& slot, std::string& data, Text text) const;
        // Turns the values of block_ into slots, before one of them is used;
        // every lookup asks, and nearly always the key is expanded already.
        void expand() const
        {
            if (!block_.empty()) expandBlock();
        }
        void expandBlock() const;
        void expandSmall(std::string_view rest, std::string& scratch) const;
        Slot blockSlot(std::string_view rest) const;
        const Slot* findSlot(std::string_view name) const;
        // A name given twice: the first spelling and place with the last
        // type and data, held decoded (`scratch` is for the decoding).
        static void takeData(Slot& existing, const Slot& slot, Storage& storage, std::string& scratch);
        // Adds the value, or replaces the data of the one of that name.
        void put(const Slot& slot);

        std::string_view name_;
        Storage* storage_;
        std::vector<std::unique_ptr<Key>> children_;
        NameIndex childIndex_;  // once there are many children
        // Values not used yet whose lines are exactly what a save writes,
        // line ends included, a name given twice among them too; slots_ is
        // empty meanwhile.
        mutable std::string_view block_;
        mutable std::vector<Slot> slots_;
        mutable NameIndex slotIndex_;       // once there are many values
        mutable std::size_t nextSlot_ = 0;  // where the next lookup looks first
        // In the loaded text, for a key with a key line of its own (of its
        // last listing): where values added to it go, just past its last
        // value line, and where the listing ends, blank lines after it
        // included. Null for a key the text does not list.
        const char* valuesEnd_ = nullptr;
        const char* listingEnd_ = nullptr;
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
    RegistryHive(RegistryHive&&) noexcept;
    RegistryHive& operator=(RegistryHive&&) noexcept;
    ~RegistryHive();

    // Null on a file that does not parse; `error` then says where and why.
    // The form is taken from the file. The hive keeps the bytes.
    static std::optional<RegistryHive> parse(files::FileBytes file, ParseError& error);
    // The same for text at hand (a copy is made).
    static std::optional<RegistryHive> parse(std::string_view file, ParseError& error);

    // The whole hive as file bytes in its form. Every line of the loaded text
    // stays as it was (comments, blank lines, spacing, line ends, the order
    // of keys) but those of values the program set, which are written anew
    // in their place; values added to a listed key follow its last value
    // line, new keys follow the listings of their nearest listed parent's
    // branch. New lines end as the file's first line does (CRLF in a new
    // file).
    std::string serialise() const;

    // The same bytes in pieces, each valid until the next call; an empty
    // piece ends them. The hive must not change meanwhile.
    class Pieces {
    public:
        explicit Pieces(const RegistryHive& hive);
        ~Pieces();
        Pieces(const Pieces&) = delete;
        Pieces& operator=(const Pieces&) = delete;
        std::string_view next();

    private:
        struct Plan;
        std::string_view nextText();
        std::unique_ptr<Plan> plan_;
        const RegistryHive& hive_;
        std::string utf16_;      // the UTF-16 piece of a version 5 UTF-16 hive
        std::string_view rest_;  // of the text piece being converted to it
        bool markDone_ = false;
    };

    RegFileForm form() const { return form_; }
    // Version 5: names are UTF-8 and string data UTF-16LE (see above).
    bool holdsUnicode() const { return isUnicodeForm(form_); }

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
    RegistryHive(RegFileForm form, std::unique_ptr<Storage> storage);

    // Declared first: the keys point into it.
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Key> root_;
    RegFileForm form_;
};

}  // namespace gembroke::platform::posix
