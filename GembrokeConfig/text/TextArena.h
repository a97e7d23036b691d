// Text that stays where it is put for as long as the arena lives, so that
// views into it never dangle: the INI document's new lines and the registry
// hive's new names and data. Many small texts share large blocks, which costs
// one allocation per block instead of one per text; a long text gets a block
// of its own, and the block being filled stays in use.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace gembroke {

class TextArena {
public:
    // Texts of a quarter of a block or more get a block of their own.
    explicit TextArena(std::size_t blockSize = 16 * 1024) : blockSize_(blockSize) {}

    // A lasting copy of the parts, one after the other.
    std::string_view join(std::initializer_list<std::string_view> parts);

    std::string_view copy(std::string_view text) { return join({text}); }

private:
    char* place(std::size_t size);

    std::size_t blockSize_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace gembroke
