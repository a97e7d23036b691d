// Text that reaches the console from outside the program: paths typed on the
// command line or taken from the environment, and system messages that name
// them. A line break inside such a text would start a line of its own, which
// a reader or a script would take for one of the program's own reports.
#pragma once

#include <string>
#include <string_view>

namespace gembroke {

// `text` with every control character written as an escape: "\n", "\r", "\t",
// and "\xHH" for the others (DEL included). Every other byte, the backslashes
// of Windows paths and the bytes of UTF-8 included, is kept as it is.
std::string printable(std::string_view text);

}  // namespace gembroke
