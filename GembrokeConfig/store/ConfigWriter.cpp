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

    const std::string subKey = std::string(RegistryConfigRoot) + '\\' + section;
    auto handle = platform::registryOpenKey(subKey.c_str(), platform::RegAccess::Write);
    if (!handle) handle = platform::registryCreateKey(subKey.c_str());
    if (!handle) return false;
    return platform::registrySetString(*handle, key, value,
                                       static_cast<std::uint32_t>(std::strlen(value))) ==
           platform::RegResult::Success;
}

bool ConfigWriter::save(ConfigData* data)
{
    if (data == nullptr) throw std::invalid_argument("No configData!");

    const std::string where =
        filePath_.empty() ? std::string("HKEY_CURRENT_USER\\") + RegistryConfigRoot : filePath_;

    bool stored = false;
    if (filePath_.empty()) {
        // Never write over a mirror we could not read: it would lose every
        // key we did not understand.
        if (std::string problem = platform::registryProblem(); !problem.empty()) {
            std::printf("ERROR: %s\n", problem.c_str());
        } else {
            stored = write(data) != 0 && platform::registryFlush();
        }
    } else if (std::string problem = platform::profileProblem(filePath_.c_str()); !problem.empty()) {
        // The writes would fail anyway; this says why.
        std::printf("ERROR: %s\n", problem.c_str());
    } else {
        stored = write(data) != 0 && platform::profileFlush();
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
