// Base of the format writers: single-value output to one configuration,
// kept either in an INI file (a file path is set) or in its registry mirror
// below HKEY_CURRENT_USER (no file path). Which of the two is decided when
// the path is set; the writers never ask.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/ConfigStore.h"

namespace gembroke {

class ConfigData;

class ConfigWriter {
public:
    ConfigWriter() : store_(makeConfigStore({}, StoreUse::Writing)) {}
    virtual ~ConfigWriter() = default;

    ConfigWriter(const ConfigWriter&) = delete;
    ConfigWriter& operator=(const ConfigWriter&) = delete;

    // Stores one value; false when it could not be stored. The writers call
    // this for every value, with the lengths they know, so that nothing needs
    // measuring again on the way to the store.
    virtual bool writeString(std::string_view section, std::string_view key, std::string_view value);

    // Stores `data`; non-zero on success, zero when a value could not be stored.
    virtual int write(ConfigData* data) = 0;

    // write(), then makes the result durable, then reports where it went.
    // On failure prints "ERROR: Couldn't write configuration file '<where>'!"
    // and the target keeps its previous content. Throws
    // std::invalid_argument("No configData!") when `data` is null.
    bool save(ConfigData* data);

    // Reads the output (the INI file, or the registry mirror) the way the
    // save will, and tells whether it can be written: false, with the reason
    // and the line save() prints on failure, for one that cannot be read or
    // edited without damage. Called before the backup, so that a run that
    // cannot save leaves no new backup behind either.
    bool checkOutput();

    // Makes sure a copy of the file about to be written exists, never writing
    // over an existing file: at `backupFilePath`, or when that holds
    // something else (an earlier run's backup), at the first free name with
    // "-2", "-3", ... before its extension. A backup that already holds the
    // same bytes is kept and nothing is copied. Prints what happened. False
    // when no copy could be made: then the file must not be written. True
    // without output when there is no file to back up. Throws
    // std::invalid_argument("No backupFilepath!") when it is null.
    bool createBackup(const char* backupFilePath);

    // Where the output goes, as the console shows it: the file, or the
    // mirror key below HKEY_CURRENT_USER.
    std::string location() const { return store_->location(); }

    void setFilePath(const std::string& path) { store_ = makeConfigStore(path, StoreUse::Writing); }
    const std::string& filePath() const { return store_->file(); }

private:
    // Why nothing could be stored: the store's reason, else a line of our own.
    std::string storeFailure();

    std::unique_ptr<ConfigStore> store_;
};

}  // namespace gembroke
