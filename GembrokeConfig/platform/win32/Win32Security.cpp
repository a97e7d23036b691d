/*
 * Answers ownership questions about the running user and open objects, and builds a descriptor
 * that admits only that user. Every system call for this goes through one table of function
 * pointers, filled on first use and either complete or entirely null, so callers test complete()
 * before using it. Failure is never thrown: it comes back as an empty Sid, or as a PrivateSecurity
 * whose attributes() is null. The running user's SID is found once and kept, and PrivateSecurity
 * borrows those bytes instead of copying them.
 */
#include "platform/win32/Win32Security.h"

#include <cstdint>
#include <type_traits>

#include "platform/win32/Win32Error.h"

namespace gembroke::platform::win32 {

namespace {

// Every run needs these now, for its turns. kernelbase, loaded in every
// process, has them from Windows 8 on (and under Wine); advapi32, which
// costs a run a tenth of its time under Wine, only where it does not.
struct SecurityFunctions {
    decltype(&OpenProcessToken) openProcessToken = nullptr;
    decltype(&GetTokenInformation) getTokenInformation = nullptr;
    decltype(&GetKernelObjectSecurity) getObjectSecurity = nullptr;
    decltype(&GetSecurityDescriptorOwner) getOwner = nullptr;
    decltype(&GetLengthSid) getLengthSid = nullptr;
    decltype(&InitializeSecurityDescriptor) initializeDescriptor = nullptr;
    decltype(&SetSecurityDescriptorDacl) setDacl = nullptr;
    decltype(&SetSecurityDescriptorOwner) setOwner = nullptr;
    decltype(&InitializeAcl) initializeAcl = nullptr;
    decltype(&AddAccessAllowedAce) addAllowedAce = nullptr;

    bool complete() const
    {
        return openProcessToken && getTokenInformation && getObjectSecurity && getOwner && getLengthSid &&
               initializeDescriptor && setDacl && setOwner && initializeAcl && addAllowedAce;
    }
};

// A null library or a missing export leaves null pointers, which complete() then reports.
SecurityFunctions resolveIn(HMODULE library)
{
    SecurityFunctions found;
    if (library == nullptr) return found;
    // The cast takes its type from the member and nothing checks it against the name, so each name
    // below must belong to the function its member was declared from.
    const auto resolve = [library](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void*>(GetProcAddress(library, name)));
    };
    resolve(found.openProcessToken, "OpenProcessToken");
    resolve(found.getTokenInformation, "GetTokenInformation");
    resolve(found.getObjectSecurity, "GetKernelObjectSecurity");
    resolve(found.getOwner, "GetSecurityDescriptorOwner");
    resolve(found.getLengthSid, "GetLengthSid");
    resolve(found.initializeDescriptor, "InitializeSecurityDescriptor");
    resolve(found.setDacl, "SetSecurityDescriptorDacl");
    resolve(found.setOwner, "SetSecurityDescriptorOwner");
    resolve(found.initializeAcl, "InitializeAcl");
    resolve(found.addAllowedAce, "AddAccessAllowedAce");
    return found;
}

// All of them, or none (every answer is then "unknown").
const SecurityFunctions& security()
{
    static const SecurityFunctions functions = [] {
        SecurityFunctions found = resolveIn(GetModuleHandleA("kernelbase.dll"));
        if (!found.complete()) {
            // The library is never freed, because the pointers kept below must stay valid until
            // the process ends. The flag limits the search to the system directory.
            found = resolveIn(LoadLibraryExA("advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        }
        // A partly filled table is dropped whole, so no caller can meet a single null function.
        return found.complete() ? found : SecurityFunctions{};
    }();
    return functions;
}

// Callers must have checked complete() first, since the length comes from the table.
Sid copyOf(PSID sid)
{
    if (sid == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return Sid(bytes, bytes + security().getLengthSid(sid));
}

Sid findRunningUser()
{
    const SecurityFunctions& api = security();
    HANDLE opened = nullptr;
    if (!api.complete() || !api.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
    const FileHandle token(opened);
    DWORD needed = 0;
    // This call is meant to fail: without a buffer it only reports the size needed.
    api.getTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    if (needed == 0 || !api.getTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed)) return {};
    // The SID lies inside `buffer`, so it must be copied out before the buffer goes.
    return copyOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

}  // namespace

const Sid& runningUser()
{
    // An empty result is kept too: a failed lookup is not tried again in this run.
    static const Sid user = findRunningUser();
    return user;
}

Sid ownerOf(HANDLE object)
{
    const SecurityFunctions& api = security();
    if (!api.complete()) return {};
    DWORD needed = 0;
    api.getObjectSecurity(object, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<unsigned char> descriptor(needed);
    if (needed == 0 || !api.getObjectSecurity(object, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) {
        return {};
    }
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!api.getOwner(descriptor.data(), &owner, &defaulted)) return {};
    // `owner` points into `descriptor`, and is null when the object has no owner, which gives an
    // empty Sid.
    return copyOf(owner);
}

// For example, the bytes 1, 2, 0 0 0 0 0 5, 32 0 0 0, 32 2 0 0 give "S-1-5-32-544": the last part
// is 32 + 2 * 256.
std::string sidText(const Sid& sid)
{
    // Revision, count of sub-authorities, a 48-bit big-endian authority,
    // then the sub-authorities as 32-bit little-endian numbers.
    if (sid.size() < 8) return "S-?";
    std::uint64_t authority = 0;
    for (std::size_t i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    // Both limits are needed: the count byte ends the text, and the size check keeps a cut-off SID
    // from being read past its end.
    for (std::size_t at = 8; at + 4 <= sid.size() && (at - 8) / 4 < sid[1]; at += 4) {
        // The top byte is widened first, as shifting 128 or more by 24 would not fit a signed int.
        const std::uint32_t part = sid[at] | sid[at + 1] << 8 | sid[at + 2] << 16 | std::uint32_t{sid[at + 3]} << 24;
        text += "-" + std::to_string(part);
    }
    return text;
}

PrivateSecurity::PrivateSecurity()
{
    const SecurityFunctions& api = security();
    const Sid& user = runningUser();
    if (!api.complete() || user.empty()) return;
    // One entry: the user, with every right. Whoever else asks is refused.
    // The descriptor points into `user`, which lives as long as the process.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + user.size());
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    // The order matters: the list and the descriptor must each be initialized before anything is
    // put in them, and the first failure leaves `valid_` false.
    valid_ = api.initializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
             api.addAllowedAce(acl, ACL_REVISION, GENERIC_ALL | STANDARD_RIGHTS_ALL | SPECIFIC_RIGHTS_ALL,
                               const_cast<unsigned char*>(user.data())) &&
             api.initializeDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             api.setOwner(&descriptor_, const_cast<unsigned char*>(user.data()), FALSE) &&
             api.setDacl(&descriptor_, TRUE, acl, FALSE);
    // These pointers lead into this very object, so it must outlive every use of attributes().
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

}  // namespace gembroke::platform::win32
