// A test-side reader of the registry's text form, REGEDIT4, for comparing
// what a registry or its mirror holds by what regedit would import from it
// rather than byte for byte. Small and strict on purpose: it exists only to
// check fixtures and results, and anything it does not understand throws.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace gembroke::test {

struct RegValue {
    std::string name;  // as spelled; empty for the default value
    std::uint32_t type = 0;
    std::string data;  // the stored bytes (a REG_SZ string form includes its NUL)
};

struct RegKey {
    std::string path;                        // below HKEY_CURRENT_USER, as spelled
    std::map<std::string, RegValue> values;  // by upper-case name
};

// Keys below HKEY_CURRENT_USER by upper-case path (names match without regard
// to case in the registry).
using RegContents = std::map<std::string, RegKey>;

// Reads a REGEDIT4 file: "[HKEY_CURRENT_USER\..]" keys, values in the forms
// "text" (with \\ and \"), dword:, hex: and hex(type): (continued over lines
// by a trailing backslash), @ for the default value. Throws on anything else.
RegContents readRegFile(std::string_view text);

// One line per key and value, sorted, for comparing two contents with a
// readable difference.
std::string regAsText(const RegContents& contents);

// `contents` with every parent of its keys, as the registry has them: a key
// cannot exist without its parents, where a REGEDIT4 file need not list them.
RegContents withParentKeys(RegContents contents);

// The keys of `contents` at or below `root` (a path below HKEY_CURRENT_USER).
RegContents regBelow(const RegContents& contents, const std::string& root);

// The first two names of a key path ("SOFTWARE\NORVAK" for any key below it);
// empty for a shorter path.
std::string regTopKey(const std::string& path);

#ifdef _WIN32
// Writes every key and value of `contents` into the registry of the current
// user.
void registryImport(const RegContents& contents);

// Everything at or below HKEY_CURRENT_USER\`root` in the registry; empty when
// the key does not exist.
RegContents registryExport(const std::string& root);

// Deletes HKEY_CURRENT_USER\`root` with everything below it.
void registryDeleteTree(const std::string& root);
#endif

}  // namespace gembroke::test
