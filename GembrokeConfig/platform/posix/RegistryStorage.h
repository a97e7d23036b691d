// What a hive's keys point into: the loaded text and an arena for names and
// data made after loading. Shared by the key tree, the parser and the save.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/RegistryHive.h"
#include "platform/posix/RegistryValueText.h"

namespace gembroke::platform::posix {

struct RegistryHive::Storage {
    std::string_view text;  // as loaded (in `raw`); a UTF-16 file decoded to UTF-8 (in `decoded`)
    files::FileBytes raw;
    std::string decoded;
    bool unicode = false;
    std::string_view lineEnd = regtext::Crlf;  // the header line's: what new lines end in

    // The names of the key being expanded (RegistryHive::Key::expand).
    NameIndex expandedNames;

    // Names and data made after loading, in blocks that never move.
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    std::size_t left = 0;

    char* allocate(std::size_t size)
    {
        if (size > left) {
            constexpr std::size_t BlockSize = 16 * 1024;
            const std::size_t blockSize = std::max(size, BlockSize);
            blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
            free = blocks.back().get();
            left = blockSize;
        }
        char* at = free;
        free += size;
        left -= size;
        return at;
    }

    std::string_view copy(std::string_view bytes)
    {
        if (bytes.empty()) return {};
        char* at = allocate(bytes.size());
        std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }

    bool holds(std::string_view bytes) const
    {
        return bytes.data() >= text.data() && bytes.data() + bytes.size() <= text.data() + text.size();
    }
};

}  // namespace gembroke::platform::posix
