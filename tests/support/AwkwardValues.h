// Registry values that the plain string form of a regedit file cannot carry,
// and names that need escapes: what every form of the registry mirror, and
// regedit between the two builds, must hand on unchanged.
#pragma once

#include <string>
#include <vector>

namespace gembroke::test {

struct AwkwardValue {
    const char* what;
    std::string name;
    std::string text;  // single-byte, Windows-1252
};

inline const std::vector<AwkwardValue> AwkwardValues = {
    {"plain", "plain", "value 1"},
    {"empty", "empty", ""},
    {"quotes", "quo\"te", "say \"hi\""},
    {"backslashes", "back\\slash", "C:\\Gembroke\\ \\\\server\\share\\"},
    {"backslash before a quote", "\\\"", "\\\"\\"},
    {"LF", "lf", "line\nbreak"},
    {"CRLF", "crlf", "one\r\ntwo\r\n"},
    {"CR", "cr", "\rcr"},
    {"high bytes", "h\xe4gh", "\xe4\xf6\xfc\x80\xff"},
    {"control characters", "ctl", "\x01\x1b[0m\x7f\t"},
    {"long with line breaks", "long", std::string(200, 'x') + "\n" + std::string(100, '\\')},
    {"a line that looks like a key", "fake", "\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"b\""},
    {"blanks only", "blanks", "  \t "},
};

}  // namespace gembroke::test
