// The POSIX back end reads each INI file and the registry mirror once per
// process and keeps them in memory. Tests that need to see what a later
// process would see drop those copies here. Unsaved changes are lost.
#pragma once

namespace gembroke::platform::posix {

// Forgets every INI file read or written so far.
void resetProfileCacheForTesting();

// Forgets the registry mirror; the next registry call loads it again, from
// the path GEMBROKE_REGISTRY (or its default) names at that moment.
void resetRegistryForTesting();

}  // namespace gembroke::platform::posix
