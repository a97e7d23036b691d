#include "store/IniFileStore.h"

#include "platform/Platform.h"

namespace gembroke {

platform::Outcome IniFileStore::opens()
{
    std::string why;
    if (platform::fileOpensForReading(path_.c_str(), &why)) return {};
    return platform::Outcome::failed(why);
}

std::string IniFileStore::problem() { return platform::profileProblem(path_.c_str()); }

std::string IniFileStore::writeProblem() { return platform::profileWriteProblem(path_.c_str()); }

bool IniFileStore::hasSection(const char* section) { return platform::profileHasSection(section, path_.c_str()); }

int IniFileStore::readInt(const char* section, const char* key, int defaultValue)
{
    return static_cast<int>(platform::profileReadInt(section, key, defaultValue, path_.c_str()));
}

std::size_t IniFileStore::readString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                     std::size_t capacity)
{
    return platform::profileReadString(section, key, defaultValue, buffer, capacity, path_.c_str());
}

bool IniFileStore::writeString(const char* section, const char* key, const char* value)
{
    return platform::profileWriteString(section, key, value, path_.c_str());
}

platform::Outcome IniFileStore::flush() { return platform::profileFlush(); }

void IniFileStore::forget() { platform::profileForget(path_.c_str()); }

}  // namespace gembroke
