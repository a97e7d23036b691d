// The byte-order marks that may open a text file: an INI file or a registry
// file in UTF-8 may start with the UTF-8 one, and regedit writes a version 5
// registry file in UTF-16LE after its mark.
#pragma once

#include <string_view>

namespace gembroke {

inline constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view Utf16LeByteOrderMark = "\xFF\xFE";

}  // namespace gembroke
