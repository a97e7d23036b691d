// Test seam for the crash-safety tests: environment variables, read once per
// process, make one step of a save or a copy go wrong.
// GEMBROKE_FAULT_WRITE=N picks the N-th write of file content (the writes of
// every save and copy of the process counted together), GEMBROKE_FAULT_RENAME=N
// the N-th step that puts a finished file in place (a save's rename or
// replace, a copy's link). That step fails as a full or failing disk would;
// with GEMBROKE_FAULT_KILL=1 the process is killed there instead, as a crash
// or a power cut would stop it.
//
// Only builds configured with GEMBROKE_FAULT_INJECTION (the test builds) have
// the seam; in a released program no environment can make a save fail.
#pragma once

namespace gembroke::platform::fault {

enum class Step { Write, Rename };

#ifdef GEMBROKE_FAULT_INJECTION
// True when this is the step a test asked to fail (the caller then fails as
// the real call would); does not return when the test asked for a kill.
bool injected(Step step);
#else
constexpr bool injected(Step) noexcept
{
    return false;
}
#endif

}  // namespace gembroke::platform::fault
