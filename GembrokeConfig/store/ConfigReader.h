// Base of the format readers: single-value access to one configuration,
// kept either in an INI file (a file path is set) or in its registry mirror
// below HKEY_CURRENT_USER (no file path). Which of the two is decided when
// the path is set; the readers never ask.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "store/ConfigStore.h"

namespace gembroke {

class ConfigData;

class ConfigReader {
public:
    ConfigReader() : store_(makeConfigStore({}, StoreUse::Reading)) {}
    virtual ~ConfigReader() = default;

    ConfigReader(const ConfigReader&) = delete;
    ConfigReader& operator=(const ConfigReader&) = delete;

    // Fills `data`; non-zero on success.
    virtual int read(ConfigData* data) = 0;

    // Whether the input holds anything of a configuration. Reading one that
    // holds nothing gives every default, and writing that out would replace
    // the user's configuration with an empty one. This base takes any input.
    virtual bool holdsConfiguration() { return true; }

    // Checks that the input can be read and holds a configuration, then calls
    // read(). Prints "ERROR: Couldn't read input file '<path>'! Maybe not
    // exists." when the INI file does not open, and "ERROR: There is no
    // configuration to convert in '<path>'" (or "below <the mirror key>")
    // when it holds none. Throws std::invalid_argument("No configData!")
    // when `data` is null.
    bool load(ConfigData* data);

    // Where the input is, as the console shows it: the file, or the mirror
    // key below HKEY_CURRENT_USER.
    std::string location() const { return store_->location(); }

    // The integer value of the key, or `defaultValue` when it is missing.
    int readInt(std::string_view section, std::string_view key, int defaultValue);

    // Places the key's value (or the default) in `buffer` and returns the
    // number of characters placed; the caller terminates the text at that
    // count, so `buffer` must hold capacity+1 characters.
    std::size_t readString(std::string_view section, std::string_view key, std::string_view defaultValue, char* buffer,
                           std::size_t capacity);

    void setFilePath(const std::string& path) { store_ = makeConfigStore(path, StoreUse::Reading); }
    const std::string& filePath() const { return store_->file(); }

    // The input has been read: its copy need not stay in memory.
    void forget() { store_->forget(); }

protected:
    // Whether the section exists (with or without keys) in the INI file or
    // below the mirror key.
    bool hasSection(std::string_view section) { return store_->hasSection(section); }

private:
    std::unique_ptr<ConfigStore> store_;
};

}  // namespace gembroke
