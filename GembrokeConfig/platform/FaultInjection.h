// Test seam for the crash-safety and robustness tests: environment variables,
// read once per process, make one step of a save or a copy go wrong.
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

// On POSIX, GEMBROKE_FAULT_FSYNC=N fails the N-th fsync of a finished file,
// and three more stand in for the file systems and the neighbours a test
// cannot easily get: GEMBROKE_FAULT_NO_HARD_LINKS=1
// refuses every link() as FAT does, GEMBROKE_FAULT_NO_KERNEL_COPY=1 has
// every copy_file_range() answer 0 bytes as some file systems do for a file
// that is not empty, and GEMBROKE_FAULT_CLAIM_RACE=N has
// another process create the name that the N-th claim of a backup's name
// (the fallback without hard links) is about to take. GEMBROKE_LOCK_WAIT_MS
// shortens the wait for another run's lock.
// On Windows, GEMBROKE_FAULT_HALF_REPLACE=N has the N-th ReplaceFileA stop
// half-way, as it is documented to: the replaced file gone, the new one still
// under its temporary name, ERROR_UNABLE_TO_MOVE_REPLACEMENT; and
// GEMBROKE_IN_USE_WAIT_MS shortens the wait for a file that another program
// holds open (read whenever a wait starts, unlike the others, so that a test
// inside one process can set it for one case).
enum class Step { Write, Rename, Fsync, ClaimRace, HalfReplace };

#ifdef GEMBROKE_FAULT_INJECTION
// True when this is the step a test asked to fail (the caller then makes the
// call fail as the system would); does not return when the test asked for a
// kill.
bool injected(Step step);
// True when the test asked for a file system without hard links.
bool hardLinksRefused();
// True when the test asked for a file system whose kernel copy copies nothing.
bool kernelCopyRefused();
// The test's bound on waiting for a lock, or `normal`.
long lockWaitMilliseconds(long normal);
// The test's bound on waiting for a file in use by another program, or `normal`.
long inUseWaitMilliseconds(long normal);
#else
constexpr bool injected(Step) noexcept { return false; }
constexpr bool hardLinksRefused() noexcept { return false; }
constexpr bool kernelCopyRefused() noexcept { return false; }
constexpr long lockWaitMilliseconds(long normal) noexcept { return normal; }
constexpr long inUseWaitMilliseconds(long normal) noexcept { return normal; }
#endif

}  // namespace gembroke::platform::fault
