#include "text/TextArena.h"

#include <cstring>

namespace gembroke {

std::string_view TextArena::join(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    if (size == 0) return {};
    char* const start = place(size);
    char* at = start;
    for (const std::string_view part : parts) {
        if (part.empty()) continue;  // an empty view may hold no pointer at all
        std::memcpy(at, part.data(), part.size());
        at += part.size();
    }
    return {start, size};
}

char* TextArena::place(std::size_t size)
{
    if (size > left_ && size >= blockSize_ / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        return blocks_.back().get();
    }
    if (size > left_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        free_ = blocks_.back().get();
        left_ = blockSize_;
    }
    char* const at = free_;
    free_ += size;
    left_ -= size;
    return at;
}

}  // namespace gembroke
