// The one place that decides when two names are "the same": INI sections and
// keys, registry key and value names all match without regard to ASCII case,
// and keep the spelling they were first written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace gembroke {

constexpr char asciiLower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

namespace detail {

template <class Word>
inline Word loadWord(const char* at) noexcept
{
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether `size` bytes at `a` and at `b` are the same. Names are a few words
// long: compared a word at a time where called, they cost less than the call
// to memcmp did.
inline bool sameBytes(const char* a, const char* b, std::size_t size) noexcept
{
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8) {
            if (loadWord<std::uint64_t>(a + at) != loadWord<std::uint64_t>(b + at)) return false;
        }
        // The last word may overlap the one before it.
        return loadWord<std::uint64_t>(a + size - 8) == loadWord<std::uint64_t>(b + size - 8);
    }
    if (size >= 4) {
        return loadWord<std::uint32_t>(a) == loadWord<std::uint32_t>(b) &&
               loadWord<std::uint32_t>(a + size - 4) == loadWord<std::uint32_t>(b + size - 4);
    }
    for (std::size_t at = 0; at < size; ++at) {
        if (a[at] != b[at]) return false;
    }
    return true;
}

}  // namespace detail

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    // Most names are asked for as they are spelled in the file.
    if (std::is_constant_evaluated() ? a == b : detail::sameBytes(a.data(), b.data(), a.size())) return true;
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
