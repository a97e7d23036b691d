// The one place that decides when two names are "the same": INI sections and
// keys, registry key and value names all match without regard to ASCII case,
// and keep the spelling they were first written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gembroke {

constexpr char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    // Most names are asked for as they are spelled in the file.
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// A hash under which names that match have the same value. Setting bit 5 of
// every byte turns 'A'..'Z' into 'a'..'z' (and merges a few pairs of other
// bytes, which only costs a comparison now and then); eight bytes are mixed
// at a time, as names are looked up thousands of times a run.
inline std::uint64_t caseFoldedHash(std::string_view text) noexcept
{
    constexpr std::uint64_t Fold = 0x2020202020202020ull;
    constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = text.size() * Multiplier;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ (word | Fold)) * Multiplier;
        hash ^= hash >> 29;
    };
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= sizeof(std::uint64_t); left -= sizeof(std::uint64_t), at += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        mix(word);
    }
    // The last one to seven bytes, read in two overlapping halves rather
    // than byte by byte; the length, mixed in first, keeps them apart.
    if (left >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, at, sizeof low);
        std::memcpy(&high, at + left - sizeof high, sizeof high);
        mix(low | (std::uint64_t{high} << 32));
    } else if (left != 0) {
        const auto byte = [at](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
        mix(byte(0) | (byte(left / 2) << 8) | (byte(left - 1) << 16));
    }
    // Every bit of the result depends on every byte: tables take the low
    // bits, and the low bits of a product depend on nothing above them.
    hash *= 0xD6E8FEB86659FD93ull;
    return hash ^ (hash >> 32);
}

}  // namespace gembroke
