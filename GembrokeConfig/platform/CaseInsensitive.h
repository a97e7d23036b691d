// The one place that decides when two names are "the same": INI sections and
// keys, registry key and value names all match without regard to ASCII case,
// and keep the spelling they were first written with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gembroke::platform {

constexpr char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Hash and equality for unordered containers keyed by names; transparent, so
// a lookup by std::string_view builds no temporary string.
struct CaseInsensitiveHash {
    using is_transparent = void;
    // Deliberately not noexcept: libstdc++ then keeps each node's hash beside
    // it, instead of hashing the names of a bucket's other nodes again on
    // every lookup (a fifth of a conversion's instructions).
    std::size_t operator()(std::string_view text) const
    {
        // FNV-1a over the lower-cased bytes.
        std::size_t hash = static_cast<std::size_t>(14695981039346656037ull);
        for (char c : text) {
            hash ^= static_cast<unsigned char>(asciiLower(c));
            hash *= static_cast<std::size_t>(1099511628211ull);
        }
        return hash;
    }
};

struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return equalsIgnoringCase(a, b); }
};

}  // namespace gembroke::platform
