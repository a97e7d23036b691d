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

constexpr int Steps = static_cast<int>(Step::HalfReplace) + 1;

struct Plan {
    long at[Steps] = {};     // by Step: the number of the step to fail; 0: none
    long taken[Steps] = {};  // by Step: steps taken so far
    bool kill = false;
    bool noHardLinks = false;
    bool noKernelCopy = false;
    long lockWait = 0;  // milliseconds; 0: the program's own bound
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
    static Plan plan = [] {
        Plan made;
        made.at[static_cast<int>(Step::Write)] = positiveNumber("GEMBROKE_FAULT_WRITE");
        made.at[static_cast<int>(Step::Rename)] = positiveNumber("GEMBROKE_FAULT_RENAME");
        made.at[static_cast<int>(Step::Fsync)] = positiveNumber("GEMBROKE_FAULT_FSYNC");
        made.at[static_cast<int>(Step::ClaimRace)] = positiveNumber("GEMBROKE_FAULT_CLAIM_RACE");
        made.at[static_cast<int>(Step::HalfReplace)] = positiveNumber("GEMBROKE_FAULT_HALF_REPLACE");
        made.kill = positiveNumber("GEMBROKE_FAULT_KILL") != 0;
        made.noHardLinks = positiveNumber("GEMBROKE_FAULT_NO_HARD_LINKS") != 0;
        made.noKernelCopy = positiveNumber("GEMBROKE_FAULT_NO_KERNEL_COPY") != 0;
        made.lockWait = positiveNumber("GEMBROKE_LOCK_WAIT_MS");
        return made;
    }();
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
    const auto index = static_cast<int>(step);
    const bool hit = ++current.taken[index] == current.at[index];
    // A race is something another process does, and a half-way replace
    // something the system does: neither is a crash of this one.
    if (hit && current.kill && step != Step::ClaimRace && step != Step::HalfReplace) killThisProcess();
    return hit;
}

bool hardLinksRefused() { return plan().noHardLinks; }

bool kernelCopyRefused() { return plan().noKernelCopy; }

long lockWaitMilliseconds(long normal) { return plan().lockWait > 0 ? plan().lockWait : normal; }

long inUseWaitMilliseconds(long normal)
{
    const long wait = positiveNumber("GEMBROKE_IN_USE_WAIT_MS");
    return wait > 0 ? wait : normal;
}

}  // namespace gembroke::platform::fault

#endif
