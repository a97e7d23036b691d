// Text that stays where it is put for as long as the arena lives, so that
// views into it never dangle: the INI document's new lines and the registry
// hive's new names and data. Many small texts share large blocks, which costs
// one allocation per block instead of one per text; a long text gets a block
// of its own, and the block being filled stays in use.
#pragma once

#include <cstddef>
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
        // An empty view may hold no pointer at all.
        if (!part.empty()) std::memcpy(at, part.data(), part.size());
        return at + part.size();
    }

    std::size_t blockSize_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace gembroke
