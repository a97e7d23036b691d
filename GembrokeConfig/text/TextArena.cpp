/*
 * Supplies arena memory when the current block has too little room for a text.
 */
#include "text/TextArena.h"

namespace gembroke {

char* TextArena::roomElsewhere(std::size_t size)
{
    if (size >= blockSize_ / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    // Whatever was left in the previous block is given up here.
    free_ = blocks_.back().get() + size;
    left_ = blockSize_ - size;
    return blocks_.back().get();
}

}  // namespace gembroke
