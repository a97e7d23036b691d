// One configuration's values, kept in an INI file or in the registry mirror
// below HKEY_CURRENT_USER. Readers and writers go through this and never ask
// which of the two it is: the choice is made once, when the store is made.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Outcome.h"

namespace gembroke {

class ConfigStore {
public:
    ConfigStore() = default;
    virtual ~ConfigStore() = default;

    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // Where the configuration is, as the console shows it.
    virtual std::string location() const = 0;

    // "in '<file>'" or "below <the mirror key>": how a message that continues
    // a sentence names the place.
    virtual std::string placeInSentence() const = 0;

    // The file that holds the configuration, the one a backup copies; empty
    // for the registry, which has no file a user could copy back.
    virtual const std::string& file() const = 0;

    // Whether there is anything to read at all: not done for an INI file
    // that does not open, with the system's reason.
    virtual platform::Outcome opens() = 0;

    // Why the configuration cannot be read or edited without damage, as a
    // line meant to follow "ERROR: "; empty when nothing stands in the way.
    virtual std::string problem() = 0;

    // Why this run cannot replace (or make) it; empty when it can.
    virtual std::string writeProblem() = 0;

    // Names and values come with their lengths: the key tables know them, and
    // measuring them again for each of thousands of values is not free.
    virtual bool hasSection(std::string_view section) = 0;
    virtual int readInt(std::string_view section, std::string_view key, int defaultValue) = 0;

    // Places the value (or the default) in `buffer`, at most `capacity`
    // characters, and returns how many it placed; for the default, the
    // registry mirror returns its whole length, as snprintf counts it
    // (callers cut the count to the capacity).
    virtual std::size_t readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                   char* buffer, std::size_t capacity) = 0;

    virtual bool writeString(std::string_view section, std::string_view key, std::string_view value) = 0;

    // Makes every write so far durable; the previous content stays when not.
    virtual platform::Outcome flush() = 0;

    // The store no longer needs the configuration in memory.
    virtual void forget() {}
};

enum class StoreUse { Reading, Writing };

// The INI file at `filePath`, or the registry mirror when it is empty.
std::unique_ptr<ConfigStore> makeConfigStore(const std::string& filePath, StoreUse use);

}  // namespace gembroke
