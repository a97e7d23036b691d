/*
 * Forwards each store operation to the platform's profile functions for the one file named in
 * file_. Section checks, reads and writes pass file_ itself, while the open check, the problem
 * queries and forget pass only its path.
 */
#include "store/IniFileStore.h"

#include "platform/Platform.h"

namespace gembroke {

platform::Outcome IniFileStore::opens()
{
    std::string why;
    // A default Outcome stands for success; on failure the text the platform left in why goes into
    // the Outcome.
    if (platform::fileOpensForReading(file_.path.c_str(), &why)) return {};
    return platform::Outcome::failed(why);
}

std::string IniFileStore::problem() { return platform::profileProblem(file_.path.c_str()); }

std::string IniFileStore::writeProblem() { return platform::profileWriteProblem(file_.path.c_str()); }

bool IniFileStore::hasSection(std::string_view section) { return platform::profileHasSection(file_, section); }

int IniFileStore::readInt(std::string_view section, std::string_view key, int defaultValue)
{
    return static_cast<int>(platform::profileReadInt(file_, section, key, defaultValue));
}

std::size_t IniFileStore::readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     char* buffer, std::size_t capacity)
{
    return platform::profileReadString(file_, section, key, defaultValue, buffer, capacity);
}

bool IniFileStore::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    return platform::profileWriteString(file_, section, key, value);
}

// No file is passed, so this store cannot limit the flush to its own.
platform::Outcome IniFileStore::flush() { return platform::profileFlush(); }

void IniFileStore::forget() { platform::profileForget(file_.path.c_str()); }

}  // namespace gembroke
