#include "platform/posix/RegistryHive.h"

#include <algorithm>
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

// A stretch of the loaded text of at least OwnPiece goes out as a piece by
// itself; made text and shorter stretches are gathered into one piece, which
// goes out once it holds GatheredPieceSize.
constexpr std::size_t GatheredPieceSize = 256 * 1024;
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
        if (plan.buffer.size() >= GatheredPieceSize) return plan.buffer;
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
