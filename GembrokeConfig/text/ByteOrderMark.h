// The byte-order marks that may open a text file: an INI file or a registry
// file in UTF-8 may start with the UTF-8 one, and regedit writes a version 5
// registry file in UTF-16LE after its mark. An INI file in UTF-16, in either
// byte order, is one Windows reads as Unicode.
#pragma once

#include <string_view>

namespace gembroke {

inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view Utf16LeByteOrderMark = "\xFF\xFE";
inline constexpr std::string_view Utf16BeByteOrderMark = "\xFE\xFF";

}  // namespace gembroke
