// Conversions between the single-byte texts the program works with and the
// Unicode texts of a "Windows Registry Editor Version 5.00" file.
//
// Single-byte texts are Windows-1252, the ANSI code page of Western Windows,
// converted as MultiByteToWideChar and WideCharToMultiByte do for it: every
// byte has its character (the five bytes 1252 leaves undefined stand for the
// control characters of the same number), and a character 1252 lacks becomes
// '?'. So a single-byte text survives a trip through Unicode unchanged.
//
// UTF-16 texts are little-endian bytes in std::string. UTF-8 texts read from
// a UTF-16 source may hold lone surrogates (encoded like any other code
// point), so that every UTF-16 text survives a trip through UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gembroke::platform::posix {

// Windows-1252 bytes to UTF-8, and to UTF-16LE.
std::string ansiToUtf8(std::string_view ansi);
std::string ansiToUtf16(std::string_view ansi);

// UTF-16LE to Windows-1252, one byte per character ('?' where 1252 has
// none; a surrogate pair is one character). An odd last byte is dropped.
std::string utf16ToAnsi(std::string_view utf16);

// UTF-16LE to UTF-8 (lone surrogates kept, see above). An odd last byte is
// dropped; callers that care check the length first.
std::string utf16ToUtf8(std::string_view utf16);

// UTF-8 (lone surrogates allowed) to UTF-16LE; null when the bytes are not
// UTF-8. appendUtf16 adds the UTF-16 to `out` instead; false when the bytes
// are not UTF-8 (`out` then holds the part before the fault).
std::optional<std::string> utf8ToUtf16(std::string_view utf8);
bool appendUtf16(std::string& out, std::string_view utf8);

// UTF-8 (lone surrogates allowed) to Windows-1252 in place, as utf16ToAnsi
// would give it from the same text in UTF-16: one byte per character. The
// text must be UTF-8.
void replaceUtf8WithAnsi(std::string& text);

// Whether every byte is ASCII: text that reads the same in Windows-1252 and
// UTF-8.
bool isAscii(std::string_view text);

// Whether the bytes are strict UTF-8: what a UTF-8 file may hold (no
// surrogates, no overlong forms, nothing past U+10FFFF).
bool isStrictUtf8(std::string_view text);

}  // namespace gembroke::platform::posix
