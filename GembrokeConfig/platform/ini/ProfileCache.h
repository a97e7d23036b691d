// The INI engine reads each file once per process and keeps it in memory.
// Tests that need to see what a later process would see drop those copies
// here. Unsaved changes are lost.
#pragma once

namespace gembroke::platform::ini {

// Forgets every INI file read or written so far.
void resetProfileCacheForTesting();

}  // namespace gembroke::platform::ini
