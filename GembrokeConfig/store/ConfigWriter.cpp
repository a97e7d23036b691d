#include "store/ConfigWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/Platform.h"
#include "store/RegistryMirror.h"

namespace gembroke {

bool ConfigWriter::writeString(const char* section, const char* key, const char* value)
{
    if (!filePath_.empty()) {
        return platform::profileWriteString(section, key, value, filePath_.c_str());
    }

    platform::RegistryKey* handle = sectionKey_.open(section);
    if (handle == nullptr) return false;
    return platform::registrySetString(*handle, key, value,
                                       static_cast<std::uint32_t>(std::strlen(value))) ==
           platform::RegResult::Success;
}

bool ConfigWriter::save(ConfigData* data)
{
    if (data == nullptr) throw std::invalid_argument("No configData!");

    const std::string where =
        filePath_.empty() ? std::string("HKEY_CURRENT_USER\\") + RegistryConfigRoot : filePath_;

    const auto problem = [this] {
        return filePath_.empty() ? platform::registryProblem() : platform::profileProblem(filePath_.c_str());
    };
    bool stored = false;
    // Never write over a file we could not read: it would lose everything
    // we did not understand (and the writes would fail anyway).
    if (std::string why = problem(); !why.empty()) {
        std::printf("ERROR: %s\n", why.c_str());
    } else {
        stored = write(data) != 0 && (filePath_.empty() ? platform::registryFlush() : platform::profileFlush());
        // A save refused for a reason of its own (another program changed
        // the file meanwhile) says so before the general line.
        if (std::string after = problem(); !stored && !after.empty()) std::printf("ERROR: %s\n", after.c_str());
    }
    if (!stored) {
        std::printf("ERROR: Couldn't write configuration file '%s'!\n", where.c_str());
        return false;
    }
    std::printf("Wrote configuration file to: %s\n", where.c_str());
    return true;
}

void ConfigWriter::createBackup(const char* backupFilePath)
{
    if (backupFilePath == nullptr) throw std::invalid_argument("No backupFilepath!");
    if (filePath_.empty()) return;
    if (!platform::fileOpensForReading(filePath_.c_str())) return;

    if (platform::copyFileNoOverwrite(filePath_.c_str(), backupFilePath)) {
        std::printf("INFO: Backup file created: %s\n", backupFilePath);
    } else {
        std::printf("ERROR: Could not create backup file! (src=\"%s\" tar=\"%s\")\n", filePath_.c_str(),
                    backupFilePath);
    }
}

}  // namespace gembroke
