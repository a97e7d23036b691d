// Text that stays where it is put for as long as the arena lives, so that
// views into it never dangle: the INI document's new lines and the registry
// hive's new names and data. Many small texts share large blocks, which costs
// one allocation per block instead of one per text; a long text gets a block
// of its own, and the block being filled stays in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace gembroke {

class TextArena {
public:
    // Texts of a quarter of a block or more get a block of their own.
    explicit TextArena(std::size_t blockSize) : blockSize_(blockSize) {}

    // A lasting copy of the parts, one after the other. Written out part by
    // part where it is called: the few parts of a line cost a copy each and
    // no loop over them.
    template <class... Parts>
    std::string_view join(const Parts&... parts)
    {
        const std::size_t size = (std::string_view(parts).size() + ...);
        char* const start = room(size);
        char* at = start;
        ((at = place(at, std::string_view(parts))), ...);
        return {start, size};
    }

    std::string_view copy(std::string_view text) { return join(text); }

private:
    // Room for `size` bytes. (The common case, room left in the current
    // block, is inlined.)
    char* room(std::size_t size)
    {
        if (size > left_) return roomElsewhere(size);
        char* const start = free_;
        free_ += size;
        left_ -= size;
        return start;
    }
    char* roomElsewhere(std::size_t size);

    static char* place(char* at, std::string_view part)
    {
        // The parts of a line are mostly a few bytes, which are moved here in
        // two moves that may overlap: a call to memcpy cost more than that.
        const char* from = part.data();
        const std::size_t size = part.size();
        if (size > 16) {
            std::memcpy(at, from, size);
        } else if (size >= 8) {
            move<std::uint64_t>(at, from);
            move<std::uint64_t>(at + size - 8, from + size - 8);
        } else if (size >= 4) {
            move<std::uint32_t>(at, from);
            move<std::uint32_t>(at + size - 4, from + size - 4);
        } else if (size != 0) {
            at[0] = from[0];
            at[size / 2] = from[size / 2];
            at[size - 1] = from[size - 1];
        }
        return at + size;
    }
    template <class Word>
    static void move(char* to, const char* from)
    {
        Word word;
        std::memcpy(&word, from, sizeof word);
        std::memcpy(to, &word, sizeof word);
    }

    std::size_t blockSize_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace gembroke
