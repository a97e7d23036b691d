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
    std::string location() const;

    void setFilePath(std::string path) { filePath_ = std::move(path); }
    const std::string& filePath() const { return filePath_; }

private:
    // Why the configuration cannot be read or edited; empty when it can.
    std::string readProblem() const;

    std::string filePath_;
    SectionKey sectionKey_{platform::RegAccess::Write};
};

}  // namespace gembroke
