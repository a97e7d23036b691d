// The POSIX back end reads the registry mirror once per process and keeps it
// in memory. Tests that need to see what a later process would see drop that
// copy here. Unsaved changes are lost.
#pragma once

namespace gembroke::platform::posix {

// Forgets the registry mirror; the next registry call loads it again, from
// the path GEMBROKE_REGISTRY (or its default) names at that moment.
void resetRegistryForTesting();

}  // namespace gembroke::platform::posix
