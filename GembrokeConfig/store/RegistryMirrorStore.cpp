#include "store/RegistryMirrorStore.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <cstring>
#include <string_view>

#include "store/RegistryMirror.h"
#include "text/LeadingNumber.h"

namespace gembroke {

RegistryMirrorStore::RegistryMirrorStore(StoreUse use)
    : sectionKey_(use == StoreUse::Reading ? platform::RegAccess::Read : platform::RegAccess::Write)
{}

std::string RegistryMirrorStore::location() const { return std::string("HKEY_CURRENT_USER\\") + RegistryConfigRoot; }

bool RegistryMirrorStore::hasSection(std::string_view section)
{
    // The key stays open for the values read next, which are in it.
    return sectionKey_.open(section) != nullptr;
}

int RegistryMirrorStore::readInt(std::string_view section, std::string_view key, int defaultValue)
{
    platform::RegistryKey* handle = sectionKey_.open(section);
    if (handle == nullptr) return defaultValue;
    // The application reads a number into a buffer of 512 bytes and offers
    // the registry 510 of them; a longer value is no number it ever wrote,
    // and is treated like a missing one.
    constexpr std::uint32_t NumberCapacity = 510;
    char buffer[NumberCapacity];
    std::uint32_t size = NumberCapacity;
    if (platform::registryQueryValue(*handle, key, buffer, &size) != platform::RegResult::Success) {
        return defaultValue;
    }
    // Only the bytes the registry placed count; the number ends at the
    // first byte that is not part of it, its terminating NUL included.
    const std::string_view value(buffer, size);
    if (value.empty() || value.front() == '\0') return defaultValue;
    return static_cast<int>(leadingNumber(value));
}

std::size_t RegistryMirrorStore::readString(std::string_view section, std::string_view key,
                                            std::string_view defaultValue, char* buffer, std::size_t capacity)
{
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
    // Cut to fit with its NUL, as snprintf would; the count is the default's
    // whole length all the same, which callers cut to the capacity.
    const std::size_t placed = std::min(defaultValue.size(), capacity - 1);
    std::memcpy(buffer, defaultValue.data(), placed);
    buffer[placed] = '\0';
    return defaultValue.size();
}

bool RegistryMirrorStore::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    platform::RegistryKey* handle = sectionKey_.open(section);
    if (handle == nullptr) return false;
    // The registry takes both texts NUL-terminated, the value counted without
    // its NUL (which it adds); a value ends at its first NUL, as before.
    const std::string name(key);
    const std::string text(value.substr(0, value.find('\0')));
    return platform::registrySetString(*handle, name.c_str(), text.c_str(), static_cast<std::uint32_t>(text.size())) ==
           platform::RegResult::Success;
}

}  // namespace gembroke
