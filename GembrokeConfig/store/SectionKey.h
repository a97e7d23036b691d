// The registry key of one section of the mirror, kept open while a reader or
// writer works through that section. Opening the key for every value costs a
// call into the registry each time, thousands per conversion (and on Windows
// each is a trip to the registry service).
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace gembroke {

class SectionKey {
public:
    // Read: opens existing keys only. Write: creates a missing key.
    explicit SectionKey(platform::RegAccess access) : access_(access) {}

    // The section's key below the mirror's root; null when it does not exist
    // (Read) or cannot be created (Write).
    // Every value of a section asks again, so the answer for the section
    // asked for last is given here, without a call.
    platform::RegistryKey* open(std::string_view section)
    {
        // Section names come from the key tables, spelled the same every
        // time, so comparing them exactly is enough to find the open key.
        if (known_ && section_ == section) return key_.get();
        return reopen(section);
    }

private:
    platform::RegistryKey* reopen(std::string_view section);

    platform::RegAccess access_;
    bool known_ = false;
    std::string section_;
    platform::RegistryKeyHandle key_;
};

}  // namespace gembroke
