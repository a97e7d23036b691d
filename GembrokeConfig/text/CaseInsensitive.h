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
        // Most names: two words, the second overlapping the first.
        if (size <= 16) {
            return loadWord<std::uint64_t>(a) == loadWord<std::uint64_t>(b) &&
                   loadWord<std::uint64_t>(a + size - 8) == loadWord<std::uint64_t>(b + size - 8);
        }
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

namespace detail {

// Mixes two words into one, every bit of the result depending on every bit
// of both: the high and low halves of their 128-bit product, xored. For a
// name of up to sixteen bytes neither factor can be zero, which would make
// every name alike: the constants have bit 5 clear in their top byte, the
// folded words (and the length xored into one) have it set.
inline std::uint64_t mixWords(std::uint64_t a, std::uint64_t b) noexcept
{
    __extension__ using Product = unsigned __int128;
    const Product product = static_cast<Product>(a ^ 0x9E3779B97F4A7C15ull) * (b ^ 0xC6A4A7935BD1E995ull);
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace detail

// A hash under which names that match have the same value. Setting bit 5 of
// every byte turns 'A'..'Z' into 'a'..'z' (and merges a few pairs of other
// bytes, which only costs a comparison now and then). Names are looked up
// thousands of times a run and are mostly sixteen bytes or fewer: such a
// name is two words, read whole (overlapping when shorter), and one mix.
inline std::uint64_t caseFoldedHash(std::string_view text) noexcept
{
    constexpr std::uint64_t Fold = 0x2020202020202020ull;
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t hash = text.size();
    for (; left > 16; left -= 16, at += 16) {
        hash = detail::mixWords((detail::loadWord<std::uint64_t>(at) | Fold) ^ hash,
                                detail::loadWord<std::uint64_t>(at + 8) | Fold);
    }
    // The last one to sixteen bytes as two words, which the length (mixed
    // in above) keeps apart where they overlap.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (left >= 8) {
        first = detail::loadWord<std::uint64_t>(at);
        last = detail::loadWord<std::uint64_t>(at + left - 8);
    } else if (left >= 4) {
        first = detail::loadWord<std::uint32_t>(at);
        last = detail::loadWord<std::uint32_t>(at + left - 4);
    } else if (left != 0) {
        const auto byte = [at](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
        first = byte(0) | (byte(left / 2) << 8) | (byte(left - 1) << 16);
    }
    return detail::mixWords((first | Fold) ^ hash, last | Fold);
}

}  // namespace gembroke
