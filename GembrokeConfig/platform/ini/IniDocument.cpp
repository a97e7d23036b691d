#include "platform/ini/IniDocument.h"

#include <utility>

namespace gembroke::platform::ini {

namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
// What Windows skips before a header or comment, around a key name and
// around a value: blanks, tabs and vertical tabs.
constexpr std::string_view WhiteSpace = " \t\v";

std::string_view trimLeft(std::string_view text, std::string_view blanks)
{
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim(std::string_view text, std::string_view blanks)
{
    text = trimLeft(text, blanks);
    const std::size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Names handed in by the caller lose their spaces, but not their tabs.
std::string_view trimCallerName(std::string_view name)
{
    return trim(name, " ");
}

}  // namespace

IniDocument::IniDocument() : IniDocument(std::string()) {}

IniDocument::IniDocument(std::string bytes)
    : bytes_(std::make_unique<const std::string>(std::move(bytes)))
{
    parse();
}

void IniDocument::parse()
{
    const std::string_view all = *bytes_;
    std::size_t pos = 0;
    if (all.starts_with(Utf8Bom)) {
        hasBom_ = true;
        pos = Utf8Bom.size();
    }
    sections_.emplace_back();
    bool lineEndSeen = false;

    while (pos < all.size()) {
        Line line;
        const std::size_t stop = all.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos) {
            line.text = all.substr(pos);
            pos = all.size();
        } else {
            line.text = all.substr(pos, stop - pos);
            if (all[stop] == '\n') {
                line.end = LineEnd::Lf;
                pos = stop + 1;
            } else if (stop + 1 < all.size() && all[stop + 1] == '\n') {
                line.end = LineEnd::CrLf;
                pos = stop + 2;
            } else {
                line.end = LineEnd::Cr;
                pos = stop + 1;
            }
            if (!lineEndSeen) {
                newLineEnd_ = line.end;
                lineEndSeen = true;
            }
        }

        const std::string_view content = trimLeft(line.text, WhiteSpace);
        if (content.starts_with('[')) {
            std::string_view name = content.substr(1);
            name = trim(name.substr(0, name.find(']')), WhiteSpace);
            Section section;
            section.header = line;
            sections_.push_back(std::move(section));
            sectionIndex_.try_emplace(name, sections_.size() - 1);
            continue;
        }

        Section& section = sections_.back();
        section.body.push_back(line);
        if (keyName(line)) section.keysEnd = section.body.size();
    }
}

std::optional<std::string_view> IniDocument::keyName(const Line& line)
{
    const std::string_view content = trimLeft(line.text, WhiteSpace);
    if (content.starts_with(';') || content.starts_with('[')) return std::nullopt;
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return trim(content.substr(0, equals), WhiteSpace);
}

IniDocument::NameIndex& IniDocument::keyIndex(const Section& section)
{
    if (!section.keys) {
        section.keys.emplace();
        section.keys->reserve(section.body.size());
        for (std::size_t i = 0; i < section.body.size(); ++i) {
            if (const auto name = keyName(section.body[i])) section.keys->try_emplace(*name, i);
        }
    }
    return *section.keys;
}

std::optional<std::string_view> IniDocument::find(std::string_view sectionName,
                                                  std::string_view wantedKey) const
{
    const auto section = sectionIndex_.find(trimCallerName(sectionName));
    if (section == sectionIndex_.end()) return std::nullopt;
    const Section& lines = sections_[section->second];
    const NameIndex& keys = keyIndex(lines);
    const auto key = keys.find(trimCallerName(wantedKey));
    if (key == keys.end()) return std::nullopt;

    const std::string_view text = lines.body[key->second].text;
    std::string_view value = trim(text.substr(text.find('=') + 1), WhiteSpace);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

void IniDocument::set(std::string_view sectionName, std::string_view wantedKey, std::string_view value)
{
    sectionName = trimCallerName(sectionName);
    const std::string_view newKey = trimCallerName(wantedKey);

    auto found = sectionIndex_.find(sectionName);
    if (found == sectionIndex_.end()) {
        if (Line* last = lastLine(); last != nullptr && last->end == LineEnd::None) {
            last->end = newLineEnd_;
        }
        const std::string_view header = keep("[" + std::string(sectionName) + "]");
        Section section;
        section.header = Line{header, newLineEnd_};
        sections_.push_back(std::move(section));
        found = sectionIndex_.try_emplace(header.substr(1, sectionName.size()), sections_.size() - 1).first;
    }
    Section& section = sections_[found->second];

    NameIndex& keys = keyIndex(section);
    if (const auto key = keys.find(newKey); key != keys.end()) {
        Line& line = section.body[key->second];
        const std::string_view kept = line.text.substr(0, line.text.find('=') + 1);
        std::string text;
        text.reserve(kept.size() + value.size());
        text.append(kept).append(value);
        line.text = keep(std::move(text));
        // Windows ends a rewritten last line, so that whatever is added
        // after it later starts on a line of its own.
        if (line.end == LineEnd::None) line.end = newLineEnd_;
        return;
    }

    // Only a last line can lack a line end, and the new key goes after it.
    Line& before = section.keysEnd == 0 ? *section.header : section.body[section.keysEnd - 1];
    if (before.end == LineEnd::None) before.end = newLineEnd_;

    std::string text;
    text.reserve(newKey.size() + 1 + value.size());
    text.append(newKey).append("=").append(value);
    const std::string_view kept = keep(std::move(text));
    // A bare CR in front of a line that is nothing but an LF would read back
    // as one CRLF, and that empty line would vanish from the file.
    LineEnd end = newLineEnd_;
    if (end == LineEnd::Cr && section.keysEnd < section.body.size() &&
        section.body[section.keysEnd].text.empty() && section.body[section.keysEnd].end == LineEnd::Lf) {
        end = LineEnd::CrLf;
    }
    const auto at = static_cast<std::ptrdiff_t>(section.keysEnd);
    section.body.insert(section.body.begin() + at, Line{kept, end});
    keys.try_emplace(kept.substr(0, newKey.size()), section.keysEnd);
    ++section.keysEnd;
}

std::string IniDocument::serialise() const
{
    std::size_t size = hasBom_ ? Utf8Bom.size() : 0;
    auto measure = [&size](const Line& line) { size += line.text.size() + lineEndBytes(line.end).size(); };
    for (const Section& section : sections_) {
        if (section.header) measure(*section.header);
        for (const Line& line : section.body) measure(line);
    }

    std::string out;
    out.reserve(size);
    if (hasBom_) out.append(Utf8Bom);
    auto append = [&out](const Line& line) { out.append(line.text).append(lineEndBytes(line.end)); };
    for (const Section& section : sections_) {
        if (section.header) append(*section.header);
        for (const Line& line : section.body) append(line);
    }
    return out;
}

std::string_view IniDocument::keep(std::string text)
{
    return added_.emplace_back(std::move(text));
}

IniDocument::Line* IniDocument::lastLine()
{
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (!section->body.empty()) return &section->body.back();
        if (section->header) return &*section->header;
    }
    return nullptr;
}

std::string_view IniDocument::lineEndBytes(LineEnd end)
{
    switch (end) {
    case LineEnd::Lf: return "\n";
    case LineEnd::Cr: return "\r";
    case LineEnd::CrLf: return "\r\n";
    case LineEnd::None: break;
    }
    return {};
}

}  // namespace gembroke::platform::ini
