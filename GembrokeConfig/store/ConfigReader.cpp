#include "store/ConfigReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "text/LeadingNumber.h"
#include "platform/Platform.h"
#include "platform/Console.h"
#include "store/RegistryMirror.h"
#include "store/SectionKey.h"
#include "store/CallerTexts.h"

namespace gembroke {

bool ConfigReader::load(ConfigData* data)
{
    if (data == nullptr) throw std::invalid_argument("No configData!");

    if (std::string why; !filePath_.empty() && !platform::fileOpensForReading(filePath_.c_str(), &why)) {
        printOut("ERROR: %s\n", printable(why).c_str());
        printOut(callerText::InputMissing, printable(filePath_).c_str());
        return false;
    }
    // A file that opens but cannot be read as text, or a damaged mirror, would
    // read as all defaults; converting that would silently replace the
    // user's configuration.
    if (std::string problem = configProblem(filePath_); !problem.empty()) {
        printOut("ERROR: %s\n", printable(problem).c_str());
        return false;
    }
    // A mistyped GEMBROKE_REGISTRY, an unset variable in a script's -inPath
    // or someone else's home: all of them read as a configuration of
    // defaults, and converting that would overwrite the real one.
    if (!holdsConfiguration()) {
        if (filePath_.empty()) {
            printOut("ERROR: There is no configuration to convert below %s\n", printable(location()).c_str());
        } else {
            printOut("ERROR: There is no configuration to convert in '%s'\n", printable(location()).c_str());
        }
        return false;
    }
    return read(data) != 0;
}

std::string ConfigReader::location() const { return configLocation(filePath_); }

bool ConfigReader::hasSection(const char* section)
{
    if (!filePath_.empty()) return platform::profileHasSection(section, filePath_.c_str());
    // The key stays open for the values read next, which are in it.
    return sectionKey_.open(section) != nullptr;
}

int ConfigReader::readInt(const char* section, const char* key, int defaultValue)
{
    if (!filePath_.empty()) {
        return static_cast<int>(platform::profileReadInt(section, key, defaultValue, filePath_.c_str()));
    }

    platform::RegistryKey* handle = sectionKey_.open(section);
    if (handle == nullptr) return defaultValue;
    // The application reads a number into a buffer of 512 bytes and offers
    // the registry 510 of them; a longer value is no number it ever wrote,
    // and is treated like a missing one.
    constexpr std::uint32_t NumberCapacity = 510;
    char buffer[NumberCapacity + 2] = {};
    std::uint32_t size = NumberCapacity;
    if (platform::registryQueryValue(*handle, key, buffer, &size) != platform::RegResult::Success) {
        return defaultValue;
    }
    if (buffer[0] == '\0') return defaultValue;
    return static_cast<int>(leadingNumber(buffer));
}

std::size_t ConfigReader::readString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                     std::size_t capacity)
{
    if (!filePath_.empty()) {
        return platform::profileReadString(section, key, defaultValue, buffer, capacity, filePath_.c_str());
    }

    if (platform::RegistryKey* handle = sectionKey_.open(section)) {
        // The registry stores a string with its terminating NUL (it adds one
        // when the writer's count leaves it out) and counts it; it is not a
        // character of the value, so it is not counted here.
        auto characters = [buffer](std::size_t placed) {
            return (placed > 0 && buffer[placed - 1] == '\0') ? placed - 1 : placed;
        };
        auto size = static_cast<std::uint32_t>(capacity);
        platform::RegResult result = platform::registryQueryValue(*handle, key, buffer, &size);
        if (result == platform::RegResult::Success) return characters(size);
        if (result == platform::RegResult::MoreData) {
            // Longer values are cut to fit, never replaced by the default:
            // falling back would silently lose what the user stored.
            std::string whole(size, '\0');
            if (platform::registryQueryValue(*handle, key, whole.data(), &size) == platform::RegResult::Success) {
                std::size_t placed = std::min<std::size_t>(size, capacity);
                std::memcpy(buffer, whole.data(), placed);
                return characters(placed);
            }
        }
    }
    if (capacity == 0) return 0;
    std::snprintf(buffer, capacity, "%s", defaultValue);
    return std::strlen(defaultValue);
}

}  // namespace gembroke
