#include "platform/posix/RegistryHive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "text/CaseInsensitive.h"
#include "text/TextScan.h"
#include "platform/posix/RegistryStorage.h"
#include "platform/posix/RegistryValueText.h"
#include "platform/posix/TextEncoding.h"

namespace gembroke::platform::posix {

using namespace regtext;

namespace {

// Below this many subkeys or values a key is searched name by name; from it
// on, through a NameIndex.
constexpr std::size_t IndexFrom = 8;

// A block of at most this many bytes holds a few hundred names at most, and
// is expanded with a bit of this many for each (Key::expandSmall).
constexpr std::size_t SmallBlock = 4096;
constexpr std::size_t SmallBlockBits = 8192;

}  // namespace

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

void RegistryHive::Key::expandBlock() const
{
    // The block is values as a save writes them: each ends in CRLF (no
    // other CR is in such text), and a line ending in '\' (hex data) goes on
    // in the next.
    std::string_view rest = block_;
    block_ = {};
    slots_.reserve(rest.size() / 24 + 1);
    std::string scratch;
    if (rest.size() <= SmallBlock) {
        expandSmall(rest, scratch);
        return;
    }
    // On import a name given twice is one value (see takeData). The index
    // that finds them serves every expansion, so it seldom has to grow.
    NameIndex& seen = storage_->expandedNames;
    seen.clear();
    while (!rest.empty()) {
        const Slot slot = blockSlot(rest);
        rest.remove_prefix(slot.line.size() + Crlf.size());
        const std::uint32_t hash = NameIndex::hashOf(slot.name);
        if (const std::uint32_t earlier = seen.findOrAdd(slot.name, hash, slots_.size(), slotNames(slots_));
            earlier == NameIndex::None) {
            slots_.push_back(slot);
        } else {
            takeData(slots_[earlier], slot, *storage_, scratch);
        }
    }
}

// The few dozen names of a key's block nearly always differ: a bit per hash
// says which of them cannot have come before, and only a name whose bit is
// set already is looked for among the earlier ones. A block this short has
// too few names for that search to cost more than an index would.
void RegistryHive::Key::expandSmall(std::string_view rest, std::string& scratch) const
{
    std::array<std::uint64_t, SmallBlockBits / 64> bits{};
    std::vector<std::uint32_t>& hashes = storage_->blockHashes;
    hashes.clear();
    const std::size_t first = slots_.size();
    while (!rest.empty()) {
        const Slot slot = blockSlot(rest);
        rest.remove_prefix(slot.line.size() + Crlf.size());
        const std::uint32_t hash = NameIndex::hashOf(slot.name);
        std::uint64_t& word = bits[(hash >> 6) % bits.size()];
        const std::uint64_t bit = std::uint64_t{1} << (hash & 63);
        if ((word & bit) != 0) {
            std::size_t at = 0;
            while (at < hashes.size() &&
                   (hashes[at] != hash || !equalsIgnoringCase(slots_[first + at].name, slot.name)))
                ++at;
            if (at < hashes.size()) {
                takeData(slots_[first + at], slot, *storage_, scratch);
                continue;
            }
        }
        word |= bit;
        hashes.push_back(hash);
        slots_.push_back(slot);
    }
}

// The first value line of `rest`, a block's lines from one on: a name
// without escapes ends at the next quote, and string data without escapes
// (nearly every line) at the line's CR, found together with the escapes.
RegistryHive::Key::Slot RegistryHive::Key::blockSlot(std::string_view rest) const
{
    const char* const start = rest.data();
    const char* const blockEnd = start + rest.size();
    Slot slot;
    slot.asRead = true;
    std::size_t data = 0;
    bool plainName = false;
    if (rest.front() == '"') {
        const char* const close = scan::findFirstOf(start + 1, blockEnd, '"', '\\');
        plainName = close != blockEnd && *close == '"';
        data = plainName ? static_cast<std::size_t>(close - start) + 2 : dataStart(rest);
    } else {
        data = dataStart(rest);
    }
    std::size_t end = std::string_view::npos;
    if (rest[data] == '"') {
        const char* const stop = scan::findFirstOf(start + data + 1, blockEnd, '\r', '\\');
        if (stop != blockEnd && *stop == '\r') {
            end = static_cast<std::size_t>(stop - start);
            slot.plainText = data <= std::numeric_limits<std::uint32_t>::max();
        }
    }
    if (end == std::string_view::npos) {
        end = rest.find('\r', data);
        while (rest[end - 1] == '\\') end = rest.find('\r', end + 2);
    }
    const std::string_view text = rest.substr(0, end);
    slot.bytes = text;
    slot.line = text;
    slot.dataAt = static_cast<std::uint32_t>(slot.plainText ? data : 0);
    slot.type = text[data] == '"' ? RegTypeString : writtenType(text.substr(data));
    if (text.front() == '"') {
        const std::string_view quoted = text.substr(1, data - 3);
        if (plainName) {
            slot.name = quoted;
        } else {
            std::string name;
            appendUnescaped(name, quoted);
            slot.name = storage_->copy(name);
        }
    }
    return slot;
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

std::optional<std::uint32_t> RegistryHive::Key::readInto(std::string_view name, char* out, std::uint32_t capacity,
                                                         std::uint32_t& size, std::string& scratch) const
{
    const Slot* slot = findSlot(name);
    if (slot == nullptr) return std::nullopt;
    // A string of a single-byte hive written as a quoted text without
    // escapes is that text and a NUL: it goes out from the loaded text itself.
    const bool asRead = slot->asRead && !storage_->unicode;
    bool plainText = asRead && slot->plainText;
    std::string_view text;
    if (plainText) {
        text = slot->bytes.substr(slot->dataAt + 1, slot->bytes.size() - slot->dataAt - 2);
    } else if (asRead) {
        text = writtenData(*slot);
    }
    if (!plainText && text.starts_with('"')) {
        text = text.substr(1, text.size() - 2);
        plainText = text.find('\\') == std::string_view::npos;
    }
    if (!plainText) {
        decode(*slot, scratch, Text::Ansi);
        text = scratch;
    }
    size = static_cast<std::uint32_t>(text.size() + (plainText ? 1 : 0));
    if (out != nullptr && size <= capacity) {
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        if (plainText) out[text.size()] = '\0';
    }
    return slot->type;
}

void RegistryHive::Key::decode(const Slot& slot, std::string& data, Text text) const
{
    const bool ansi = text == Text::Ansi && storage_->unicode && isRegStringType(slot.type);
    if (slot.asRead) {
        decodeWritten(writtenData(slot), storage_->unicode, ansi, data);
    } else if (ansi) {
        data = utf16ToAnsi(slot.bytes);
    } else {
        data.assign(slot.bytes);
    }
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
    put(Slot{storage_->copy(name), storage_->copy(data), type, false, {}, true, false, 0});
}

std::vector<RegistryHive::Value> RegistryHive::Key::values() const
{
    expand();
    std::vector<Value> values;
    for (const Slot& slot : slots_) {
        Value value{std::string(slot.name), slot.type, {}};
        decode(slot, value.data, Text::Stored);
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

}  // namespace gembroke::platform::posix
