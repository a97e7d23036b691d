#include "platform/ini/IniDocument.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/ByteOrderMark.h"
#include "text/TextScan.h"

namespace gembroke::platform::ini {

namespace {

// A split makes room for a section's lines ahead, as many as the section
// split before suggests, but never for more than this many: a longer section
// grows its vector as it must, and a section unlike the one before it leaves
// at most this much room unused.
constexpr std::size_t LinesGuessedAtMost = 4096;

// Room for the keys of a section that writes fill key by key: a channel the
// conversion adds gets 93, one after the other. A section is given it once
// it has a few keys, so that an e-map's five take no more than they need;
// the index gets room for as many names (fuller, a lookup of a name not
// there yet, as each of these is, probes longer).
constexpr std::size_t FewKeys = 8;
constexpr std::size_t ManyKeys = 128;

// Names handed in by the caller lose their spaces, but not their tabs.
constexpr bool isSpace(char c) { return c == ' '; }

inline std::string_view trimLeft(std::string_view text) { return scan::trimLeft(text, isProfileBlank); }

inline std::string_view trimRight(std::string_view text) { return scan::trimRight(text, isProfileBlank); }

inline std::string_view trim(std::string_view text)
{
    // Values and names mostly have no blank at either end.
    if (text.empty() || (!isProfileBlank(text.front()) && !isProfileBlank(text.back()))) return text;
    return scan::trim(text, isProfileBlank);
}

inline std::string_view trimCallerName(std::string_view name)
{
    // Callers' names come without spaces nearly always.
    if (name.empty() || (name.front() != ' ' && name.back() != ' ')) return name;
    return scan::trim(name, isSpace);
}

// Whether a key line written under the name reads back under it: the name
// holds no '=', has no blank at either end and does not start the way a
// comment or a header does.
bool readsBackAs(std::string_view name)
{
    if (name.empty()) return true;
    if (isProfileBlank(name.front()) || isProfileBlank(name.back())) return false;
    if (name.front() == ';' || name.front() == '[') return false;
    return name.find('=') == std::string_view::npos;
}

}  // namespace

IniDocument::IniDocument() : IniDocument(files::FileBytes()) {}

IniDocument::IniDocument(files::FileBytes bytes) : bytes_(std::make_unique<files::FileBytes>(std::move(bytes)))
{
    parse();
}

void IniDocument::parse()
{
    const std::string_view all = bytes_->view();
    std::size_t pos = 0;
    if (all.starts_with(Utf8ByteOrderMark)) {
        hasBom_ = true;
        pos = Utf8ByteOrderMark.size();
    }
    // Only the last line can lack a line end, so the first line's end is the
    // first the file has.
    if (scan::LineScanner first(all, pos); !first.done()) {
        if (const LineEnd end = first.next().end; end != LineEnd::None) newLineEnd_ = end;
    }
    // Everything is the text before the first header until headers are found.
    sections_.emplace_back().text = all.substr(pos);
    headerSearch_ = pos;
}

bool IniDocument::findNextHeader() const
{
    // Headers are found by their '[' rather than by splitting every line: a
    // large file is mostly other programs' keys, and a '[' that does not
    // start a line (after blanks) is rare.
    const std::string_view all = bytes_->view();
    const std::size_t textStart = hasBom_ ? Utf8ByteOrderMark.size() : 0;
    while (headerSearch_ < all.size()) {
        const char* found = scan::findByte(all.data() + headerSearch_, all.data() + all.size(), '[');
        if (found == nullptr) break;
        const auto bracket = static_cast<std::size_t>(found - all.data());
        std::size_t lineStart = bracket;
        while (lineStart > textStart && isProfileBlank(all[lineStart - 1])) --lineStart;
        if (lineStart > textStart && all[lineStart - 1] != '\n' && all[lineStart - 1] != '\r') {
            headerSearch_ = bracket + 1;
            continue;
        }
        scan::LineScanner scanner(all, lineStart);
        const scan::Line line = scanner.next();
        std::string_view& before = sections_.back().text;
        before = before.substr(0, static_cast<std::size_t>(all.data() + lineStart - before.data()));
        Section& section = sections_.emplace_back();
        section.header = Line{.text = line.text, .end = line.end};
        section.name = headerName(line.text);
        section.hasHeader = true;
        section.text = all.substr(scanner.position());
        sectionIndex_.add(section.name, sections_.size() - 1, sectionNames());
        headerSearch_ = scanner.position();
        return true;
    }
    headerSearch_ = all.size();
    return false;
}

std::string_view IniDocument::headerName(std::string_view header)
{
    const std::string_view name = trimLeft(header).substr(1);
    return trim(name.substr(0, name.find(']')));
}

std::string_view IniDocument::keyNameOf(std::string_view text)
{
    const std::string_view content = trimLeft(text);
    if (content.starts_with(';') || content.starts_with('[')) return {};
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return {};
    return trimRight(content.substr(0, equals));
}

// Inlined into the split, which calls it for every line.
inline IniDocument::Line IniDocument::readLine(const char*& at, const char* end)
{
    const char* content = at;
    while (content < end && isProfileBlank(*content)) ++content;
    const char* stop = nullptr;
    std::string_view name;
    if (content < end && (*content == ';' || *content == '[')) {
        stop = scan::findLineEnd(content, end);
    } else {
        // The '=' and the line end are looked for together: most lines are
        // keys, and so each line is searched once.
        stop = scan::findFirstOf(content, end, '=', '\r', '\n');
        if (stop < end && *stop == '=') {
            name = trimRight(std::string_view(content, static_cast<std::size_t>(stop - content)));
            stop = scan::findLineEnd(stop + 1, end);
        }
    }
    const scan::LineEndAt lineEnd = scan::lineEndAt(stop, end);
    const Line line{.text = std::string_view(at, static_cast<std::size_t>(stop - at)),
                    .nameSize = Line::sizeOf(name),
                    .end = lineEnd.end,
                    .asRead = true};
    at = stop + lineEnd.size;
    return line;
}

std::string_view IniDocument::valueOf(const Line& line)
{
    // The first '=' ends the name and the blanks around it, so it lies no
    // nearer the start than the name is long.
    std::size_t equals = line.nameSize;
    while (line.text[equals] != '=') ++equals;
    return line.text.substr(equals + 1);
}

IniDocument::Lines& IniDocument::split(std::size_t number) const
{
    // The last section found so far runs to the end of the file until the
    // header after it is found.
    if (number == sections_.size() - 1) findNextHeader();
    const Section& section = sections_[number];
    const char* at = section.text.data();
    const char* const end = at + section.text.size();
    std::vector<Line> body;
    body.reserve(linesExpected(section.text.size()));
    while (at < end) body.push_back(readLine(at, end));
    auto lines = std::make_unique<Lines>();
    lines->body = std::move(body);
    if (!lines->body.empty()) bytesPerLine_ = std::max<std::size_t>(section.text.size() / lines->body.size(), 1);
    lines->keys.reserve(lines->body.size());
    for (std::size_t index = 0; index < lines->body.size(); ++index) {
        Line& line = lines->body[index];
        if (!line.isKey()) continue;
        line.firstOfName = lines->keys.add(line.name(), index, keyNames(*lines));
        lines->keysEnd = index + 1;
    }
    section.lines = std::move(lines);
    return *section.lines;
}

std::size_t IniDocument::linesExpected(std::size_t bytes) const
{
    // A few lines more than the guess, for a section a little longer.
    const std::size_t likely = bytes / bytesPerLine_;
    return std::min(likely + likely / 32 + 2, LinesGuessedAtMost);
}

std::size_t IniDocument::indexedKey(Lines& lines, std::string_view name)
{
    const std::size_t found = lines.keys.find(name, keyNames(lines));
    if (found != NameIndex::None) lines.nextGuess = found + 1;
    return found;
}

std::size_t IniDocument::indexedSection(std::string_view name, std::uint32_t* hash) const
{
    const std::uint32_t nameHash = NameIndex::hashOf(name);
    if (hash != nullptr) *hash = nameHash;
    std::size_t found = sectionIndex_.find(name, nameHash, sectionNames());
    // Every section found so far is in the index, so a section found next
    // under the name is the first of the name.
    while (found == NameIndex::None && findNextHeader()) {
        if (equalsIgnoringCase(sections_.back().name, name)) found = sections_.size() - 1;
    }
    if (found != NameIndex::None) lastSection_ = found;
    return found;
}

bool IniDocument::hasSection(std::string_view sectionName) const
{
    return sectionNamed(trimCallerName(sectionName)) != NameIndex::None;
}

std::optional<std::string_view> IniDocument::find(std::string_view sectionName, std::string_view wantedKey) const
{
    const std::size_t section = sectionNamed(trimCallerName(sectionName));
    if (section == NameIndex::None) return std::nullopt;
    Lines& lines = linesOf(section);
    const std::size_t key = keyNamed(lines, trimCallerName(wantedKey));
    if (key == NameIndex::None) return std::nullopt;

    std::string_view value = trim(valueOf(lines.body[key]));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Inlined into set(): most writes into an existing file rewrite a value.
inline void IniDocument::rewrite(Line& line, std::string_view value)
{
    // Windows ends a rewritten last line, so that whatever is added after it
    // later starts on a line of its own.
    endLine(line);
    // A conversion mostly writes back what it read: the same text after the
    // '=' leaves the line as it is.
    const std::string_view old = valueOf(line);
    if (old.size() == value.size() && detail::sameBytes(old.data(), value.data(), old.size())) return;
    const std::string_view kept = line.text.substr(0, line.text.size() - old.size());
    // The name keeps its place: the text up to the '=' is kept.
    line.text = added_.join(kept, value, scan::lineEndBytes(line.end)).substr(0, kept.size() + value.size());
    line.asRead = false;
    line.endAdded = true;
}

void IniDocument::set(std::string_view sectionName, std::string_view wantedKey, std::string_view value)
{
    sectionName = trimCallerName(sectionName);
    const std::string_view newKey = trimCallerName(wantedKey);

    // Not found means the index was asked, and so the hash is known.
    std::uint32_t sectionHash = 0;
    std::size_t found = sectionNamed(sectionName, &sectionHash);
    if (found == NameIndex::None) found = addSection(sectionName, sectionHash);
    Lines& lines = linesOf(found);
    Section& section = sections_[found];

    std::size_t key = guessedKey(lines, newKey);
    if (key == NameIndex::None) {
        // A key line written under the name reads back under it, mostly: then
        // the name is looked for and, when it is missing, indexed for the
        // line about to be added, in one probe.
        const std::uint32_t keyHash = NameIndex::hashOf(newKey);
        const bool sameName = readsBackAs(newKey);
        key = sameName ? lines.keys.findOrAdd(newKey, keyHash, lines.keysEnd, keyNames(lines))
                       : lines.keys.find(newKey, keyHash, keyNames(lines));
        if (key == NameIndex::None) {
            addKey(section, newKey, value, sameName);
            return;
        }
        lines.nextGuess = key + 1;
    }
    rewrite(lines.body[key], value);
}

std::size_t IniDocument::addSection(std::string_view name, std::uint32_t nameHash)
{
    if (Line* last = lastLine(); last != nullptr) endLine(*last);
    const std::string_view header = added_.join("[", name, "]");
    Section& section = sections_.emplace_back();
    section.header = Line{.text = header, .end = newLineEnd_};
    // Indexed by the name the file will be read back with.
    section.name = headerName(header);
    section.hasHeader = true;
    section.lines = std::make_unique<Lines>();
    section.lines->body.reserve(FewKeys);
    section.lines->keys.reserve(FewKeys);
    const std::size_t added = sections_.size() - 1;
    const std::uint32_t hash = section.name == name ? nameHash : NameIndex::hashOf(section.name);
    sectionIndex_.add(section.name, hash, added, sectionNames());
    return added;
}

void IniDocument::addKey(Section& section, std::string_view key, std::string_view value, bool indexed)
{
    Lines& lines = *section.lines;
    if (lines.keys.size() >= FewKeys && lines.body.capacity() < ManyKeys) {
        lines.body.reserve(ManyKeys);
        lines.keys.reserve(ManyKeys);
    }
    // Only a last line can lack a line end, and the new key goes after it.
    endLine(lines.keysEnd == 0 ? section.header : lines.body[lines.keysEnd - 1]);

    // A bare CR in front of a line that is nothing but an LF would read back
    // as one CRLF, and that empty line would vanish from the file.
    LineEnd end = newLineEnd_;
    if (end == LineEnd::Cr && lines.keysEnd < lines.body.size() && lines.body[lines.keysEnd].text.empty() &&
        lines.body[lines.keysEnd].end == LineEnd::Lf) {
        end = LineEnd::CrLf;
    }
    const std::string_view kept =
        added_.join(key, "=", value, scan::lineEndBytes(end)).substr(0, key.size() + 1 + value.size());
    // Indexed by the name the file will be read back with, if any: the name
    // asked for was indexed already when it is that name.
    const std::string_view name = indexed ? kept.substr(0, key.size()) : keyNameOf(kept);
    const auto at = static_cast<std::ptrdiff_t>(lines.keysEnd);
    Line& line = *lines.body.insert(
        lines.body.begin() + at,
        Line{.text = kept, .nameSize = Line::sizeOf(name), .end = end, .firstOfName = indexed, .endAdded = true});
    if (line.isKey() && !indexed) line.firstOfName = lines.keys.add(line.name(), lines.keysEnd, keyNames(lines));
    ++lines.keysEnd;
}

files::FileBytes IniDocument::releaseBytes() &&
{
    sections_.clear();
    sectionIndex_ = NameIndex();
    lastSection_ = NameIndex::None;
    files::FileBytes bytes = std::move(*bytes_);
    bytes_ = std::make_unique<files::FileBytes>();
    parse();
    return bytes;
}

std::string IniDocument::serialise() const
{
    std::string out;
    Pieces pieces(*this);
    for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) out.append(piece);
    return out;
}

std::string_view IniDocument::Pieces::next()
{
    // A piece ends once it reaches WrittenPieceSize, so one line or one short
    // section's text past that is the most it holds: one allocation serves.
    if (buffer_.capacity() < 2 * WrittenPieceSize) buffer_.reserve(2 * WrittenPieceSize);
    buffer_.clear();
    const auto append = [this](const Line& line) { buffer_.append(line.text).append(scan::lineEndBytes(line.end)); };
    if (!bomDone_) {
        bomDone_ = true;
        if (document_.hasBom_) buffer_.append(Utf8ByteOrderMark);
    }
    const std::vector<Section>& sections = document_.sections_;
    while (section_ < sections.size()) {
        const Section& section = sections[section_];
        if (line_ == 0 && section_ >= shortRunEnd_) {
            // Sections nobody asked for, one after the other, are still one
            // stretch of the file as it was read: a long one goes out as it
            // is, without a copy, in one write however long.
            std::size_t end = section_;
            const std::string_view run = document_.untouchedRun(section_, end);
            if (run.size() >= WrittenPieceSize) {
                if (!buffer_.empty()) return buffer_;
                section_ = end;
                return run;
            }
            shortRunEnd_ = end;  // copied below, section by section
        }
        if (line_ == 0) {
            if (section.hasHeader) append(section.header);
            line_ = 1;
        }
        if (!section.lines) {
            // Part of a run shorter than a piece (a longer one went out
            // whole above), so copied.
            buffer_.append(section.text);
        } else if (!copyLines(buffer_, section.lines->body, line_, WrittenPieceSize)) {
            return buffer_;
        }
        ++section_;
        line_ = 0;
        if (buffer_.size() >= WrittenPieceSize) return buffer_;
    }
    return buffer_;
}

std::string_view IniDocument::untouchedRun(std::size_t first, std::size_t& end) const
{
    const char* start = nullptr;
    const char* stop = nullptr;
    for (end = first; end < sections_.size(); ++end) {
        const Section& section = sections_[end];
        if (section.lines) break;
        const char* from = section.text.data();
        if (section.hasHeader) {
            // Unless its line end was added, a header is followed by its
            // section's text in the file.
            from = section.header.text.data();
            const std::size_t headerSize = section.header.text.size() + scan::lineEndBytes(section.header.end).size();
            if (from + headerSize != section.text.data()) break;
        }
        if (start == nullptr) {
            start = from;
        } else if (from != stop) {
            break;
        }
        stop = section.text.data() + section.text.size();
    }
    return start == nullptr ? std::string_view() : std::string_view(start, static_cast<std::size_t>(stop - start));
}

bool IniDocument::copyLines(std::string& buffer, const std::vector<Line>& body, std::size_t& line, std::size_t piece)
{
    const auto afterEnd = [](const Line& at) {
        return at.text.data() + at.text.size() + scan::lineEndBytes(at.end).size();
    };
    while (line <= body.size()) {
        if (buffer.size() >= piece) return false;
        const Line& first = body[line++ - 1];
        if (!first.endFollows()) {
            buffer.append(first.text).append(scan::lineEndBytes(first.end));
            continue;
        }
        // The lines after it in the same bytes (the file's, or the added
        // text's) go with it in one copy.
        const char* stop = afterEnd(first);
        while (line <= body.size() && body[line - 1].asRead == first.asRead && body[line - 1].endFollows() &&
               body[line - 1].text.data() == stop &&
               buffer.size() + static_cast<std::size_t>(stop - first.text.data()) < piece) {
            stop = afterEnd(body[line++ - 1]);
        }
        buffer.append(first.text.data(), static_cast<std::size_t>(stop - first.text.data()));
    }
    return true;
}

IniDocument::Line* IniDocument::lastLine()
{
    while (findNextHeader()) {
    }
    for (std::size_t index = sections_.size(); index-- > 0;) {
        Lines& lines = linesOf(index);
        if (!lines.body.empty()) return &lines.body.back();
        if (sections_[index].hasHeader) return &sections_[index].header;
    }
    return nullptr;
}

}  // namespace gembroke::platform::ini
