// The text of a mirror file's lines, shared by the parser, the key tree and
// the save: the headers and marks a file starts with, how a value's line(s)
// are read and written, and the quick recognition of a line that is already
// exactly what a save writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/RegistryHive.h"
#include "text/ByteOrderMark.h"
#include "text/TextScan.h"

namespace gembroke::platform::posix::regtext {

constexpr std::string_view RootName = "HKEY_CURRENT_USER";
constexpr std::string_view Regedit4Header = "REGEDIT4";
constexpr std::string_view Version5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view Utf8Mark = Utf8ByteOrderMark;
constexpr std::string_view Utf16Mark = Utf16LeByteOrderMark;
constexpr std::string_view Crlf = "\r\n";

inline std::string_view trimBlanks(std::string_view text) { return scan::trim(text, scan::isBlank); }

// How the texts of one save are written: in a version 5 file the string
// data is UTF-16, and a UTF-8 file must stay strict UTF-8; new lines end as
// the file's own do.
struct TextRules {
    bool unicode = false;
    bool strictUtf8 = false;
    std::string_view lineEnd = Crlf;
};

inline TextRules textRules(RegFileForm form, std::string_view lineEnd)
{
    return {isUnicodeForm(form), form == RegFileForm::Version5Utf8 || form == RegFileForm::Version5Utf8WithMark,
            lineEnd};
}

// Just past a line's end.
inline const char* afterLine(const scan::Line& line)
{
    // scan::lineEndBytes(line.end).size(), worked out by hand: this runs
    // for every line of a mirror, and the table's views cost 0.2 M
    // instructions on a full-size one.
    const std::size_t endSize = line.end == scan::LineEnd::CrLf ? 2 : line.end == scan::LineEnd::None ? 0 : 1;
    return line.text.data() + line.text.size() + endSize;
}

// The value's line(s) as a save writes them, the file's line end at the end.

void appendValue(std::string& out, std::string_view name, std::uint32_t type, std::string_view data, TextRules rules);

// A value line that is already exactly what a save writes, recognised
// without decoding it: "name"="text" where the only escapes are \\ and \"
// and no control character but tab occurs, or a dword of eight lower-case
// digits. The name must need no decoding. False for anything else, which the
// full reader then takes (and judges).
bool readWrittenValue(std::string_view line, std::string_view& name, std::uint32_t& type);

// Where the data of a value's text starts: just past the '=' after its name.
// The text is as a save writes it.
std::size_t dataStart(std::string_view text);

// Undoes \\ and \", the only escapes a save writes.

void appendUnescaped(std::string& out, std::string_view quoted);

// The type of a value from its data as a save writes it.

std::uint32_t writtenType(std::string_view data);

// The data of a value from its data text as a save writes it, stored as the
// hive keeps it or, with `ansi`, string data of a Unicode hive as
// Windows-1252.
void decodeWritten(std::string_view rest, bool unicode, bool ansi, std::string& data);

// A value read by the full reader.
struct DecodedValue {
    std::string name;
    std::string_view quotedName;  // between the quotes as written; empty for @
    std::uint32_t type = RegTypeString;
    std::string data;
    scan::Line last;  // the value's last physical line
};

// A value line, trimmed, whose physical line is `first`; continuation lines
// come from the scanner.
bool readValue(std::string_view line, const scan::Line& first, scan::LineScanner& scanner, std::size_t& index,
               bool unicode, DecodedValue& value, std::string& reason);

}  // namespace gembroke::platform::posix::regtext
