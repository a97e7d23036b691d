// How the private-profile functions read a file, one case a row: the file's
// bytes, the call, and what real Windows answers (taken from public
// conformance tests of GetPrivateProfileStringA/GetPrivateProfileIntA that run
// on Windows: Wine's dlls/kernel32/tests/profile.c and the
// IniFileFormatReverseEngineering suite). Shared by the engine's own test,
// which runs on both builds, and the comparison with the system's functions
// under Wine.
#pragma once

#include <cstddef>
#include <string>

namespace gembroke::test {

// One read: a string read with a default and a capacity, or an integer read
// with a default.
struct Read {
    bool integer = false;
    const char* defaultText = "";
    int defaultInt = 0;
    std::size_t capacity = 256;
};

inline Read text(const char* defaultText = "", std::size_t capacity = 256)
{
    return Read{false, defaultText, 0, capacity};
}

inline Read number(int defaultInt) { return Read{true, "", defaultInt, 0}; }

struct ReadingRule {
    const char* rule;
    const char* file;  // nullptr: there is no file
    const char* section;
    const char* key;
    Read read;
    std::string expected;  // the text read, or the integer in decimal
    // Where Wine's profile functions are known to read unlike Windows: what
    // Wine does instead (from the todo_wine marks of Wine's own tests).
    const char* wineDiffers = nullptr;
    // Where this engine deliberately reads unlike Windows: what Windows does.
    const char* windowsDiffers = nullptr;
};

inline const ReadingRule ReadingRules[] = {
    // Line ends and the BOM.
    {"CRLF", "[s]\r\nk=v\r\n", "s", "k", text(), "v"},
    {"LF", "[s]\nk=v\n", "s", "k", text(), "v"},
    {"CR only", "[s]\rk=v\r", "s", "k", text(), "v"},
    {"mixed line ends, no final line end", "[a]\r\nx=1\n[s]\rk=v", "s", "k", text(), "v"},
    {"UTF-8 BOM skipped", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", text("d"), "v", nullptr,
     "the BOM is part of the first line, so [s] is no header and the default comes back"},
    {"UTF-8 BOM only at the start", "[s]\r\n\xEF\xBB\xBFk=v\r\n", "s", "k", text("d"), "d"},

    // Section headers.
    {"blanks around and inside the brackets", "  \t[ \t s \v]\r\nk=v", "s", "k", text(), "v"},
    {"a vertical tab before the header", "\v[s]\r\nk=v", "s", "k", text(), "v"},
    {"header ends at the first ]", "[s]x]\r\nk=v", "s", "k", text(), "v", "the name ends at the last ]"},
    {"text after ] ignored", "[s] ; about s\r\nk=v", "s", "k", text(), "v"},
    {"header without ]", "[s\r\nk=v", "s", "k", text(), "v", "a line without ] is no header"},
    {"quotes in section names are literal", "[\"s\"]\r\nk=v", "s", "k", text("d"), "d"},
    {"quoted section name found as written", "[\"s\"]\r\nk=v", "\"s\"", "k", text("d"), "v"},
    {"section matched without regard to case", "[SeTTing]\r\nk=v", "setting", "k", text(), "v"},
    {"only the first section of a name is searched", "[s]\r\na=1\r\n[S]\r\nk=2", "s", "k", text("d"), "d"},
    {"the first section of a name is searched", "[s]\r\na=1\r\n[S]\r\nk=2", "S", "a", text("d"), "1"},
    {"lines before the first section cannot be reached", "k=v\r\n[s]\r\n", "s", "k", text("d"), "d"},
    {"no section named empty in front of the first header", "k=v\r\n[s]\r\n", "", "k", text("d"), "d",
     "the lines before the first header form a section named \"\""},

    // Keys.
    {"key matched without regard to case", "[s]\r\nTestKey=v", "s", "TESTKEY", text(), "v"},
    {"blanks and tabs around the key ignored", "[s]\r\n \t k \t=v", "s", "k", text(), "v"},
    {"vertical tabs around the key ignored", "[s]\r\n\vk\v=v", "s", "k", text("d"), "v"},
    {"blanks inside the key kept", "[s]\r\nmy key=v", "s", "my key", text(), "v"},
    {"spaces around the names passed in ignored", "[s]\r\nk=v", " s ", "  k ", text(), "v"},
    {"tabs around the names passed in kept", "[s]\r\nk=v", "s", "\tk", text("d"), "d",
     "tabs around the names passed in are stripped too"},
    {"a tab after the name passed in kept", "[s]\r\nk\t=v", "s", "k\t", text("d"), "d",
     "tabs around the names passed in are stripped too"},
    {"an = in the name passed in is part of the name", "[s]\r\nk=a=b", "s", "k=a", text("d"), "d"},
    {"the first key of a name wins", "[s]\r\nk=1\r\nK=2", "s", "k", text(), "1"},
    {"a line without = is not a key", "[s]\r\nk\r\n", "s", "k", text("d"), "d"},
    {"k= is a key with an empty value", "[s]\r\nk=\r\n", "s", "k", text("d"), ""},
    {"; starts a comment line", "[s]\r\n;k=v\r\n", "s", ";k", text("d"), "d", ";k=v is the key ;k"},
    {"; after blanks starts a comment line", "[s]\r\n  ;k=v\r\n", "s", ";k", text("d"), "d", ";k=v is the key ;k"},
    {"a comment hides its key", "[s]\r\n;k=v\r\n", "s", "k", text("d"), "d"},
    {"; after a vertical tab starts a comment line", "[s]\r\n\v;k=v\r\n", "s", ";k", text("d"), "d",
     "\\v;k=v is the key \\v;k"},
    {"# is an ordinary character", "[s]\r\n#k=v", "s", "#k", text(), "v"},

    // Values.
    {"no inline comments", "[s]\r\nk=a ;c", "s", "k", text(), "a ;c"},
    {"the value starts after the first =", "[s]\r\nk=a=b", "s", "k", text(), "a=b"},
    {"blanks, tabs and vertical tabs trimmed", "[s]\r\nk= \t\va b\v\t ", "s", "k", text(), "a b"},
    {"double quotes removed, inner blanks kept", "[s]\r\nk=\"  v  \"", "s", "k", text(), "  v  "},
    {"single quotes removed", "[s]\r\nk='v'", "s", "k", text(), "v"},
    {"quotes removed after trimming", "[s]\r\nk=  \"v\"  ", "s", "k", text(), "v"},
    {"only one pair of quotes removed", "[s]\r\nk=\"\"v\"\"", "s", "k", text(), "\"v\""},
    {"mismatched quotes stay", "[s]\r\nk=\"v'", "s", "k", text(), "\"v'"},
    {"a lone quote stays", "[s]\r\nk=\"", "s", "k", text(), "\""},
    {"a quote inside stays", "[s]\r\nk=a\"b\"", "s", "k", text(), "a\"b\""},

    // Defaults and capacity.
    {"missing file gives the default", nullptr, "s", "k", text("dflt"), "dflt"},
    {"missing section gives the default", "[t]\r\nk=v", "s", "k", text("dflt"), "dflt"},
    {"missing key gives the default", "[s]\r\nj=v", "s", "k", text("dflt"), "dflt"},
    {"only trailing spaces cut from the default", nullptr, "s", "k", text(" \tdflt\t  "), " \tdflt\t"},
    {"cut to capacity-1", "[s]\r\nk=abcdef", "s", "k", text("", 4), "abc"},
    {"capacity 1 gives an empty text", "[s]\r\nk=abcdef", "s", "k", text("", 1), ""},
    {"a value of capacity-1 fits", "[s]\r\nk=abc", "s", "k", text("", 4), "abc"},
    {"the default is cut too", nullptr, "s", "k", text("xyz", 3), "xy"},

    // Integers.
    {"decimal", "[s]\r\nk=42", "s", "k", number(7), "42"},
    {"digits up to the first other character", "[s]\r\nk=42A9", "s", "k", number(7), "42"},
    {"no leading digits gives 0", "[s]\r\nk=B4", "s", "k", number(7), "0"},
    {"blanks before the sign", "[s]\r\nk=\" +5\"", "s", "k", number(7), "5"},
    {"negative wraps to 32 bits", "[s]\r\nk=-1", "s", "k", number(7), "4294967295"},
    {"overflow wraps to 32 bits", "[s]\r\nk=4294967297", "s", "k", number(7), "1"},
    {"hexadecimal after 0x", "[s]\r\nk=0x1fZ", "s", "k", number(7), "31"},
    {"sign before 0x", "[s]\r\nk=-0x10", "s", "k", number(7), "4294967280"},
    {"0x without digits gives 0", "[s]\r\nk=0xg", "s", "k", number(7), "0"},
    {"quoted number", "[s]\r\nk='12'", "s", "k", number(7), "12"},
    {"empty value gives the default", "[s]\r\nk=", "s", "k", number(7), "7"},
    {"empty quotes give the default", "[s]\r\nk=\"\"", "s", "k", number(7), "7"},
    {"missing key gives the default", "[s]\r\nj=1", "s", "k", number(7), "7"},
    {"missing file gives the default", nullptr, "s", "k", number(7), "7"},
    {"a negative default comes back as 32 bits", nullptr, "s", "k", number(-3), "4294967293"},
};

}  // namespace gembroke::test
