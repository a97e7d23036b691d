#include "platform/win32/Win32Retry.h"

#include <algorithm>

#include "platform/FaultInjection.h"

namespace gembroke::platform::win32 {

namespace {

// Long enough for a scanner to finish with a configuration file, short
// enough that an installer waiting on the run is not held up for long.
constexpr long InUseWaitMs = 5000;

long boundMs() { return fault::inUseWaitMilliseconds(InUseWaitMs); }

}  // namespace

bool isInUse(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

bool retryWhileInUse(const std::function<bool()>& attempt)
{
    const ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(boundMs());
    // Most holders let go within a few milliseconds: start short, then back
    // off so that a long hold costs few tries.
    DWORD pause = 10;
    for (;;) {
        if (attempt()) return true;
        const DWORD code = GetLastError();
        const ULONGLONG now = GetTickCount64();
        if (!isInUse(code) || now >= giveUp) {
            SetLastError(code);
            return false;
        }
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(pause, giveUp - now)));
        pause = std::min<DWORD>(pause * 2, 500);
    }
}

std::string inUseNote(DWORD code)
{
    if (!isInUse(code)) return {};
    return " (in use by another program for " + std::to_string((boundMs() + 999) / 1000) + " s)";
}

}  // namespace gembroke::platform::win32
