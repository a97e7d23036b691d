// The program's report lines on standard output. Most of them name a path or
// a system message, which goes through printable() first (text/Printable.h,
// included here for that reason).
#pragma once

#include <cstdio>

#include "text/Printable.h"

namespace gembroke {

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
