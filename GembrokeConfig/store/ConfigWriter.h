// Base of the format writers: single-value output to one configuration,
// kept either in an INI file (a file path is set) or in its registry mirror
// below HKEY_CURRENT_USER (no file path).
#pragma once

#include <string>

#include "store/SectionKey.h"

namespace gembroke {

class ConfigData;

class ConfigWriter {
public:
    ConfigWriter() = default;
    virtual ~ConfigWriter() = default;

    ConfigWriter(const ConfigWriter&) = delete;
    ConfigWriter& operator=(const ConfigWriter&) = delete;

    // Stores one value; false when it could not be stored.
    virtual bool writeString(const char* section, const char* key, const char* value);

    // Stores `data`; non-zero on success, zero when a value could not be stored.
    virtual int write(ConfigData* data) = 0;

    // write(), then makes the result durable, then reports where it went.
    // On failure prints "ERROR: Couldn't write configuration file '<where>'!"
    // and the target keeps its previous content. Throws
    // std::invalid_argument("No configData!") when `data` is null.
    bool save(ConfigData* data);

    // Copies the file about to be written to `backupFilePath`, never over an
    // existing file. Prints what happened; the caller goes on either way.
    // Throws std::invalid_argument("No backupFilepath!") when it is null.
    void createBackup(const char* backupFilePath);

    void setFilePath(std::string path) { filePath_ = std::move(path); }
    const std::string& filePath() const { return filePath_; }

private:
    std::string filePath_;
    SectionKey sectionKey_{platform::RegAccess::Write};
};

}  // namespace gembroke
