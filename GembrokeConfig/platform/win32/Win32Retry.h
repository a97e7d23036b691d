// Virus scanners, search indexers and backup agents open a file for a moment,
// often right after it was written, and shut other programs out of it
// meanwhile. A call that meets such a file is tried again for a short,
// bounded time instead of failing the run for nothing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace gembroke::platform::win32 {

// Whether `code` (a last error) says that another program has the file open
// in a way that shuts this call out: a sharing or a lock violation. Nothing
// else is worth waiting for.
bool isInUse(DWORD code);

// Calls `attempt` (true on success; on failure false with the last error
// set) until it succeeds, fails for a reason other than isInUse, or the file
// has been in use for the whole bound: about 5 s, waiting longer between
// tries as it goes on. What the last attempt returned, with its last error.
bool retryWhileInUse(const std::function<bool()>& attempt);

// " (in use by another program for N s)" after a failure that retryWhileInUse
// gave up on, so that the reason says it was waited for; empty otherwise.
std::string inUseNote(DWORD code);

}  // namespace gembroke::platform::win32
