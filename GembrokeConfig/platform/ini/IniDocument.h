// One INI file held in memory, read and edited the way Windows' private-profile
// functions read and edit it, without touching a byte that an edit does not
// concern. No file access here: the document is parsed from bytes and
// serialised back to bytes (ProfileCache.cpp moves them to and from disk).
//
// Reading rules:
//  - CR, LF and CRLF all end a line; a UTF-8 BOM at the very start is skipped
//    (Windows reads it as part of the first line and so loses that section).
//  - A line's first non-blank character decides what it is: '[' starts a
//    section header, ';' a comment; any other line holding '=' is a key, and a
//    line without '=' is nothing at all. There are no inline comments.
//  - "Blank" here means a space, a tab or a vertical tab, as for Windows.
//  - A header's name runs to the first ']' (or the line end) and is trimmed of
//    blanks; what follows the ']' is ignored.
//  - A key's name is the text before its first '=', trimmed of blanks; its
//    value is the text after it, trimmed of blanks, then stripped of one
//    enclosing pair of the same quote (" or ').
//  - Names match without regard to ASCII case; names passed in lose their
//    leading and trailing spaces (not tabs). Only the first section of a name
//    is searched, and in it the first key of a name wins. Lines before the
//    first section belong to no section and cannot be looked up.
//
// Editing rules:
//  - An existing key keeps everything up to and including its '='; the rest of
//    the line becomes the new value, exactly as given. A rewritten last line
//    without a line end gets one.
//  - A new key goes right after the last key line of its section (right after
//    the header when it has none); a new section goes at the end of the file.
//  - New lines end like the file's first line ending (CRLF when it has none),
//    but in CRLF where a bare CR would join the empty LF line after them;
//    a last line without a line ending gets one when something follows it.
//
// Cost: section headers are looked for only as far as lookups need them,
// and only headers, not lines; a section's lines are split out and its keys
// found and indexed, in one pass over its text, on its first lookup or edit.
// So the sections a conversion never asks for (other programs' settings,
// often most of a large file, and after the conversion's own) cost nothing
// or a few words each and are written back as the bytes they were read as.
// Each lookup and each edit is then a hash lookup (or, for the key after the
// one found last, one comparison) plus work on one line. Edited text goes
// into large blocks rather than one allocation per value; a rewritten value
// keeps its old text alive until the document goes, which bounds memory by
// the writes. Serialising hands the bytes out in pieces, so that a save need
// not hold a second copy of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileBytes.h"
#include "platform/NameIndex.h"
#include "text/TextArena.h"
#include "text/TextScan.h"

namespace gembroke::platform::ini {

// What Windows skips before a header or comment, around a key name and
// around a value: blanks, tabs and vertical tabs.
constexpr bool isProfileBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

class IniDocument {
public:
    // An empty document, as for a file that does not exist yet.
    IniDocument();
    // Takes the whole content of a file.
    explicit IniDocument(files::FileBytes bytes);
    explicit IniDocument(std::string_view bytes) : IniDocument(files::FileBytes(bytes)) {}

    IniDocument(IniDocument&&) = default;
    IniDocument& operator=(IniDocument&&) = default;
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    // The value of the key, unquoted and trimmed; nothing when the section or
    // the key is missing. The view is valid until the next edit.
    std::optional<std::string_view> find(std::string_view section, std::string_view key) const;

    // Whether a section of that name is there, with keys or without.
    bool hasSection(std::string_view section) const;

    // Sets key=value, adding the key and the section when missing.
    void set(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes, with every edit so far.
    std::string serialise() const;

    // Ends the document, handing back the buffer it was read into, so that
    // the next file read can reuse its memory.
    files::FileBytes releaseBytes() &&;

    // The same bytes in pieces of about WrittenPieceSize (a longer stretch of
    // unedited text may come whole), each valid until the next call; an
    // empty piece ends them. The document must not change meanwhile.
    class Pieces {
    public:
        explicit Pieces(const IniDocument& document) : document_(document) {}
        std::string_view next();

    private:
        const IniDocument& document_;
        std::string buffer_;
        std::size_t section_ = 0;
        std::size_t line_ = 0;         // 0: the header (or the unsplit text) is next
        std::size_t shortRunEnd_ = 0;  // sections before this one are copied, not handed out whole
        bool bomDone_ = false;
    };
    // Large enough that a write costs little per byte, small enough that the
    // buffer stays in the cache and takes few pages.
    static constexpr std::size_t WrittenPieceSize = 32 * 1024;

private:
    using LineEnd = scan::LineEnd;

    // One line of the file, in 24 bytes: a section has hundreds of them. A
    // key line's name is found when the line is split out, so that lookups
    // compare it as it is; only its length is kept, as it starts where the
    // line's leading blanks end.
    struct Line {
        // No key line. A name of four gigabytes or more is kept as none: its
        // line stays in the file as it is, but cannot be looked up.
        static constexpr std::uint32_t NoName = 0xFFFFFFFF;
        static std::uint32_t sizeOf(std::string_view name)
        {
            return name.data() == nullptr || name.size() >= NoName ? NoName : static_cast<std::uint32_t>(name.size());
        }

        std::string_view text;  // without the line end
        std::uint32_t nameSize = NoName;
        LineEnd end = LineEnd::None;
        bool firstOfName = false;  // the key line that lookups of its name find
        // The line and its end are as read: its end's bytes follow `text` in
        // the file, so that a save copies such lines in a row at once.
        bool asRead = false;
        // The line was written with its end's bytes after `text` in the added
        // text: new lines, written one after the other, are copied in a row
        // at once as well.
        bool endAdded = false;
        // Whether the line's end bytes follow its text, so that it can be
        // copied in one run with the lines after it that are as it is.
        bool endFollows() const { return asRead || endAdded; }
        bool isKey() const { return nameSize != NoName; }
        // A key line's name. (Its text holds an '=', which ends the blanks.)
        std::string_view name() const
        {
            const char* at = text.data();
            while (isProfileBlank(*at)) ++at;
            return {at, nameSize};
        }
    };
    static_assert(sizeof(Line) <= 24);

    // A section's lines once they are split out of the text.
    struct Lines {
        std::vector<Line> body;
        NameIndex keys;           // first line of each key name, as an index into body
        std::size_t keysEnd = 0;  // index into body just after the last key line
        // Tried before the index: callers mostly ask for a section's keys in
        // the order of the file, so the line after the key found last.
        std::size_t nextGuess = 0;
    };

    struct Section {
        Line header;            // none for the lines before the first header
        std::string_view name;  // as read back from the header
        bool hasHeader = false;
        std::string_view text;                 // the lines below the header, line ends included, until split
        mutable std::unique_ptr<Lines> lines;  // null until split
    };

    void parse();
    // The section's lines, split out of its text on first use.
    // (Split in two, so that the check every call makes is inlined.)
    Lines& linesOf(std::size_t section) const
    {
        return sections_[section].lines ? *sections_[section].lines : split(section);
    }
    Lines& split(std::size_t section) const;
    // Finds the header after the last one found, adding its section; false
    // when there is none.
    bool findNextHeader() const;
    // The line that starts at `at`, with its name when it is a key line;
    // `at` moves past the line and its end.
    static Line readLine(const char*& at, const char* end);
    // The name of the key on a line without its line end, inside `text`;
    // a null view when the line is no key.
    static std::string_view keyNameOf(std::string_view text);
    // The text after a key line's '=', as it is.
    static std::string_view valueOf(const Line& line);
    // The name in a section's header line.
    static std::string_view headerName(std::string_view header);
    // The first key line of the name (trimmed as callers' names are), or
    // NameIndex::None.
    static std::size_t keyNamed(Lines& lines, std::string_view name)
    {
        const std::size_t guessed = guessedKey(lines, name);
        return guessed != NameIndex::None ? guessed : indexedKey(lines, name);
    }
    // The key line after the one found last, when it is the first of the
    // name (callers mostly ask for a section's keys in the order of the
    // file), or NameIndex::None.
    static std::size_t guessedKey(Lines& lines, std::string_view name)
    {
        if (lines.nextGuess < lines.body.size()) {
            const Line& guess = lines.body[lines.nextGuess];
            if (guess.firstOfName && guess.nameSize == name.size() && equalsIgnoringCase(guess.name(), name)) {
                return lines.nextGuess++;
            }
        }
        return NameIndex::None;
    }
    static std::size_t indexedKey(Lines& lines, std::string_view name);
    // What the indexes need to compare names: whether a section, or a key
    // line, by its number, has a name.
    auto sectionNames() const
    {
        return [this](std::size_t section, std::string_view name) {
            return equalsIgnoringCase(sections_[section].name, name);
        };
    }
    static auto keyNames(const Lines& lines)
    {
        return [&lines](std::size_t line, std::string_view name) {
            return equalsIgnoringCase(lines.body[line].name(), name);
        };
    }
    // The parts of set(): a new section at the end of the file (its index),
    // a new value for a key line, a new key line in a section.
    std::size_t addSection(std::string_view name, std::uint32_t nameHash);
    void rewrite(Line& line, std::string_view value);
    // (`indexed`: the key reads back under its own name, which is indexed
    // for the new line already.)
    void addKey(Section& section, std::string_view key, std::string_view value, bool indexed);
    Line* lastLine();  // null when the document has no line
    // The bytes of the sections from `first` on that are still exactly as
    // read, as one view into the file's bytes; `end` is the section after
    // them. Empty when `first` is not such a section.
    std::string_view untouchedRun(std::size_t first, std::size_t& end) const;
    // Gives a line a line end where it had none (which only the file's last
    // line can lack).
    void endLine(Line& line) const
    {
        if (line.end != LineEnd::None) return;
        line.end = newLineEnd_;
        line.asRead = false;
        line.endAdded = false;
    }
    // Copies lines from body[line - 1] on into `buffer` until it holds
    // `piece` bytes; true when it took the last line.
    static bool copyLines(std::string& buffer, const std::vector<Line>& body, std::size_t& line, std::size_t piece);

    // The file as read. Lines and names view into it, so it lives on the heap
    // (a moved document keeps it in place) and never changes.
    std::unique_ptr<files::FileBytes> bytes_;  // never changes while the document lives
    // Text of new and rewritten lines, in blocks of 64 KiB: a conversion
    // writes some 150 KiB of new lines.
    TextArena added_{64 * 1024};
    bool hasBom_ = false;
    LineEnd newLineEnd_ = LineEnd::CrLf;
    // The sections in file order, sections_[0] holding the lines before the
    // first header. Headers are found as lookups need them: a lookup of a
    // section that is there stops at its header, so the other programs'
    // sections after the conversion's own are never searched; the last
    // section found so far runs to the end of the file.
    mutable std::vector<Section> sections_;
    mutable NameIndex sectionIndex_;        // first section of each name found so far
    mutable std::size_t headerSearch_ = 0;  // where the search for the next header goes on
    // The bytes a line took in the section split last (before the first
    // split, some tens, as in most files). The sections of one file are
    // alike, so that the next one's lines go straight into a vector of about
    // the right size: growing it line by line cost as much as the split
    // itself, and splitting into scratch room first cost a copy of every
    // line.
    mutable std::size_t bytesPerLine_ = 32;
    // Room for the lines of a section of that many bytes.
    std::size_t linesExpected(std::size_t bytes) const;
    // The section found last: callers ask for one section's keys in a row.
    mutable std::size_t lastSection_ = NameIndex::None;
    // The first section of the name (names as callers pass them, trimmed),
    // or NameIndex::None. When the index was asked, `hash` (if given) gets
    // the name's hash, which a section added under the same name reuses.
    std::size_t sectionNamed(std::string_view name, std::uint32_t* hash = nullptr) const
    {
        // Sections are only ever added at the end, so the first section of a
        // name stays the first.
        if (lastSection_ < sections_.size() && equalsIgnoringCase(sections_[lastSection_].name, name)) {
            return lastSection_;
        }
        return indexedSection(name, hash);
    }
    std::size_t indexedSection(std::string_view name, std::uint32_t* hash) const;
};

}  // namespace gembroke::platform::ini
