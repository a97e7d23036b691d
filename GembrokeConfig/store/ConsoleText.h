// Text that reaches the console from outside the program: paths typed on the
// command line or taken from the environment, and system messages that name
// them. A line break inside such a text would start a line of its own, which
// a reader or a script would take for one of the program's own reports.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace gembroke {

// `text` with every control character written as an escape: "\n", "\r", "\t",
// and "\xHH" for the others (DEL included). Every other byte, the backslashes
// of Windows paths and the bytes of UTF-8 included, is kept as it is.
std::string printable(std::string_view text);

// printf of one report line to standard output, handed on whole
// (platform::writeReportLine). The Windows build's printf (mingw-w64's) puts
// out one character at a time, each a write of its own on a console or NUL.
// The formats are those of that printf, which takes C99's (%zu and the like)
// where Windows' own does not.
#if defined(__MINGW32__)
[[gnu::format(__MINGW_PRINTF_FORMAT, 1, 2)]]
#else
[[gnu::format(printf, 1, 2)]]
#endif
void printOut(const char* format, ...);

}  // namespace gembroke
