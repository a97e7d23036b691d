/*
 * Asks the environment first and the password database second, afresh on each call.
 */
#include "platform/posix/HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace gembroke::platform::posix {

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        // Copied into the returned string, as getpwuid() may reuse its static storage.
        return user->pw_dir;
    }
    return {};
}

}  // namespace gembroke::platform::posix
