#include "platform/FaultInjection.h"

#ifdef GEMBROKE_FAULT_INJECTION

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace gembroke::platform::fault {

namespace {

struct Plan {
    long writeAt = 0;  // 0: no fault
    long renameAt = 0;
    bool kill = false;
    long writes = 0;   // steps taken so far
    long renames = 0;
};

long positiveNumber(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? value : 0;
}

Plan& plan()
{
    static Plan plan{positiveNumber("GEMBROKE_FAULT_WRITE"), positiveNumber("GEMBROKE_FAULT_RENAME"),
                     positiveNumber("GEMBROKE_FAULT_KILL") != 0};
    return plan;
}

[[noreturn]] void killThisProcess()
{
#ifdef _WIN32
    // What a crash looks like to Windows: no clean-up, no buffers flushed.
    TerminateProcess(GetCurrentProcess(), 9);
#else
    ::kill(::getpid(), SIGKILL);
#endif
    std::abort();
}

}  // namespace

bool injected(Step step)
{
    Plan& current = plan();
    const bool hit = step == Step::Write ? ++current.writes == current.writeAt
                                         : ++current.renames == current.renameAt;
    if (hit && current.kill) killThisProcess();
    return hit;
}

}  // namespace gembroke::platform::fault

#endif
