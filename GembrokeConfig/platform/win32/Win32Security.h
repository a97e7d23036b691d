// Who owns what, for the Windows back end's rules on turns, links and
// leftovers: the running user, the owner of an open object, and a security
// descriptor that keeps every other account away from an object we make.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace gembroke::platform::win32 {

// The bytes of a SID, compared as bytes (what EqualSid compares); empty when
// it could not be found out.
using Sid = std::vector<unsigned char>;

// The user this process runs as (its token's user, not its default owner,
// which is the Administrators group in an elevated run).
const Sid& runningUser();

// The owner of an object opened with READ_CONTROL; empty when the system
// will not say.
Sid ownerOf(HANDLE object);

// The usual text form, "S-1-5-21-...".
std::string sidText(const Sid& sid);

// Owned by the running user, who alone may do anything with the object: no
// other account can open it, wait on it or change its security.
class PrivateSecurity {
public:
    PrivateSecurity();
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    // Null when the descriptor could not be made.
    SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }

private:
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool valid_ = false;
};

}  // namespace gembroke::platform::win32
