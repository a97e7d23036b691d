// What a hive's keys point into: the loaded text and an arena for names and
// data made after loading. Shared by the key tree, the parser and the save.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/RegistryHive.h"
#include "platform/posix/RegistryValueText.h"
#include "text/TextArena.h"

namespace gembroke::platform::posix {

struct RegistryHive::Storage {
    std::string_view text;  // as loaded (in `raw`); a UTF-16 file decoded to UTF-8 (in `decoded`)
    files::FileBytes raw;
    std::string decoded;
    bool unicode = false;
    std::string_view lineEnd = regtext::Crlf;  // the header line's: what new lines end in

    // The names of the key being expanded (RegistryHive::Key::expand).
    NameIndex expandedNames;
    // The hashes of the names of a short block being expanded, in order.
    std::vector<std::uint32_t> blockHashes;

    // Names and data made after loading, in blocks that never move.
    TextArena made{16 * 1024};

    std::string_view copy(std::string_view bytes) { return made.copy(bytes); }

    bool holds(std::string_view bytes) const
    {
        return bytes.data() >= text.data() && bytes.data() + bytes.size() <= text.data() + text.size();
    }
};

}  // namespace gembroke::platform::posix
