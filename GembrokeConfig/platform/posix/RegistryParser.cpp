#include "platform/posix/RegistryHive.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/CaseInsensitive.h"
#include "text/TextScan.h"
#include "platform/posix/RegistryStorage.h"
#include "platform/posix/RegistryValueText.h"
#include "platform/posix/TextEncoding.h"

namespace gembroke::platform::posix {

using namespace regtext;

namespace {

// The registry's own limit. Saving and releasing the hive recurse once per
// level, so a damaged file with a path thousands of levels deep would
// overflow the stack.
constexpr std::size_t MaxKeyDepth = 512;

// How many leading bytes two texts share, compared eight at a time: the key
// lines of a large mirror mostly differ only near their ends.
std::size_t commonPrefix(std::string_view a, std::string_view b)
{
    const std::size_t size = std::min(a.size(), b.size());
    std::size_t at = 0;
    for (; size - at >= 8; at += 8) {
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        std::memcpy(&left, a.data() + at, 8);
        std::memcpy(&right, b.data() + at, 8);
        if (left == right) continue;
        if constexpr (std::endian::native == std::endian::little) {
            return at + static_cast<std::size_t>(std::countr_zero(left ^ right)) / 8;
        }
        break;
    }
    while (at < size && a[at] == b[at]) ++at;
    return at;
}

}  // namespace

// One pass over the loaded text. While a key's values are lines exactly as a
// save writes them, one after the other, the key keeps them as that stretch
// of text, which is looked at again only if the key is used.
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
    bool readWrittenLine(std::string_view line, const scan::Line& physical);
    bool readValueLine(std::string_view line, const scan::Line& physical, std::size_t& index, std::string& reason);
    void add(const Key::Slot& slot, bool written);

    RegistryHive& hive_;
    scan::LineScanner scanner_;
    ParseError& error_;
    TextRules rules_;

    // The key of the last key line, which takes the values that follow.
    Key* key_ = nullptr;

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
            if (!readKeyLine(line, reason)) return fail(index, reason);
            key_->valuesEnd_ = key_->listingEnd_ = afterLine(physical);
            continue;
        }
        if (line.front() != '"' && line.front() != '@') return fail(index, "expected a key or a value");
        if (key_ == nullptr) return fail(index, "a value comes before the first key");
        if (readWrittenLine(line, physical)) continue;
        // A value is reported at its first line, wherever in its
        // continuation lines the fault is.
        const std::size_t valueLine = index;
        if (!readValueLine(line, physical, index, reason)) return fail(valueLine, reason);
    }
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
    // Fewer bytes than that cannot hold as many separators.
    if (names.size() >= MaxKeyDepth &&
        static_cast<std::size_t>(std::count(names.begin(), names.end(), '\\')) >= MaxKeyDepth) {
        reason = "the key path is deeper than the 512 levels the registry allows";
        return false;
    }
    key_ = resolve(names);
    if (key_ == nullptr) {
        reason = "the key path has an empty key name";
        return false;
    }
    return true;
}

// The key of a path (no trailing '\'), made with its missing parents; names
// are taken from the text itself. Null for an empty name or a NUL in one.
RegistryHive::Key* RegistryHive::Parser::resolve(std::string_view path)
{
    // The levels this path shares with the previous one, byte for byte.
    const std::size_t common = commonPrefix(path, trailPath_);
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

// A value line that is already what a save writes, as most are: it needs no
// decoding. False for any other line.
bool RegistryHive::Parser::readWrittenLine(std::string_view line, const scan::Line& physical)
{
    Key::Slot slot;
    if (!readWrittenValue(line, slot.name, slot.type)) return false;
    slot.asRead = true;
    slot.bytes = line;
    slot.line = physical.text;
    key_->valuesEnd_ = key_->listingEnd_ = afterLine(physical);
    // It can stay in the text as it is when nothing was trimmed off it and
    // it ends in CRLF.
    add(slot, line.size() == physical.text.size() && physical.end == scan::LineEnd::CrLf);
    return true;
}

// A value line that needs decoding, and its continuation lines.
bool RegistryHive::Parser::readValueLine(std::string_view line, const scan::Line& physical, std::size_t& index,
                                         std::string& reason)
{
    if (!readValue(line, physical, scanner_, index, hive_.holdsUnicode(), decoded_, reason)) return false;
    const scan::Line* last = &decoded_.last;
    const std::string_view lastText = trimBlanks(last->text);
    const std::string_view text(line.data(), static_cast<std::size_t>(lastText.data() + lastText.size() - line.data()));
    scratch_.clear();
    appendValue(scratch_, decoded_.name, decoded_.type, decoded_.data, rules_);
    Key::Slot slot;
    slot.asRead = std::string_view(scratch_).substr(0, scratch_.size() - rules_.lineEnd.size()) == text;
    slot.type = decoded_.type;
    slot.bytes = slot.asRead ? text : hive_.storage_->copy(decoded_.data);
    // A name without escapes is its own text.
    slot.name =
        decoded_.name.size() == decoded_.quotedName.size() ? decoded_.quotedName : hive_.storage_->copy(decoded_.name);
    slot.line = std::string_view(
        physical.text.data(), static_cast<std::size_t>(last->text.data() + last->text.size() - physical.text.data()));
    key_->valuesEnd_ = key_->listingEnd_ = afterLine(*last);
    // Whether the line(s) could stay in the file's text as they are: the
    // value's text from the line's first byte to its last, and a CRLF after.
    const bool written = slot.asRead && line.data() == physical.text.data() &&
                         slot.bytes.data() + slot.bytes.size() == last->text.data() + last->text.size() &&
                         last->end == scan::LineEnd::CrLf;
    add(slot, written);
    return true;
}

// A name given twice among the lines of a stretch is found when the key is
// first used (Key::expand), as most keys of a large mirror never are.
void RegistryHive::Parser::add(const Key::Slot& slot, bool written)
{
    std::string_view& block = key_->block_;
    if (written && key_->slots_.empty() && (block.empty() || block.data() + block.size() == slot.line.data())) {
        const char* begin = block.empty() ? slot.line.data() : block.data();
        block = std::string_view(begin,
                                 static_cast<std::size_t>(slot.line.data() + slot.line.size() + Crlf.size() - begin));
        return;
    }
    key_->expand();
    key_->put(slot);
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
    // A file of one line without an end takes CRLF, as regedit writes.
    storage->lineEnd = header.end == scan::LineEnd::None ? Crlf : scan::lineEndBytes(header.end);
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

}  // namespace gembroke::platform::posix
