#include "store/ConfigWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/Platform.h"
#include "platform/Console.h"
#include "store/BackupName.h"
#include "store/RegistryMirror.h"
#include "store/CallerTexts.h"

namespace gembroke {

bool ConfigWriter::writeString(const char* section, const char* key, const char* value)
{
    if (!filePath_.empty()) {
        return platform::profileWriteString(section, key, value, filePath_.c_str());
    }

    platform::RegistryKey* handle = sectionKey_.open(section);
    if (handle == nullptr) return false;
    return platform::registrySetString(*handle, key, value, static_cast<std::uint32_t>(std::strlen(value))) ==
           platform::RegResult::Success;
}

bool ConfigWriter::save(ConfigData* data)
{
    if (data == nullptr) throw std::invalid_argument("No configData!");

    const std::string where = location();
    bool stored = false;
    // Never write over a file we could not read: it would lose everything
    // we did not understand (and the writes would fail anyway).
    if (std::string why = readProblem(); !why.empty()) {
        printOut("ERROR: %s\n", printable(why).c_str());
    } else {
        const bool written = write(data) != 0;
        stored = written && (filePath_.empty() ? platform::registryFlush() : platform::profileFlush());
        // A save refused for a reason of its own (another program changed
        // the file meanwhile) says so before the general line.
        if (std::string after = readProblem(); !stored && !after.empty()) {
            printOut("ERROR: %s\n", printable(after).c_str());
        } else if (!written) {
            printOut("ERROR: A value could not be stored in '%s'\n", printable(where).c_str());
        }
    }
    if (!stored) {
        printOut("ERROR: Couldn't write configuration file '%s'!\n", printable(where).c_str());
        return false;
    }
    printOut("Wrote configuration file to: %s\n", printable(where).c_str());
    return true;
}

bool ConfigWriter::checkOutput()
{
    std::string problem = readProblem();
    if (problem.empty()) {
        problem =
            filePath_.empty() ? platform::registryWriteProblem() : platform::profileWriteProblem(filePath_.c_str());
    }
    if (problem.empty()) return true;
    printOut("ERROR: %s\n", printable(problem).c_str());
    printOut("ERROR: Couldn't write configuration file '%s'!\n", printable(location()).c_str());
    return false;
}

std::string ConfigWriter::readProblem() const { return configProblem(filePath_); }

std::string ConfigWriter::location() const { return configLocation(filePath_); }

bool ConfigWriter::createBackup(const char* backupFilePath)
{
    if (backupFilePath == nullptr) throw std::invalid_argument("No backupFilepath!");
    if (filePath_.empty()) return true;
    if (!platform::fileOpensForReading(filePath_.c_str())) return true;

    const std::string firstName = backupFilePath;
    const std::size_t numberAt = fileExtensionStart(firstName);
    // Far more names than anyone keeps backups; the bound only ends the
    // search in a folder that refuses to say which names are free.
    constexpr int LastNumber = 9999;
    std::string error;
    std::string name = firstName;
    for (int number = 1; number <= LastNumber; ++number) {
        if (number > 1) {
            name = firstName.substr(0, numberAt) + '-' + std::to_string(number) + firstName.substr(numberAt);
        }
        if (platform::pathExists(name.c_str())) {
            // A rerun after a failed or repeated conversion: the backup made
            // last time is still the copy of what is there now.
            if (platform::isCopyOf(name.c_str(), filePath_.c_str())) {
                printOut("INFO: Backup file already holds this configuration: %s\n", printable(name).c_str());
                return true;
            }
            continue;
        }
        if (platform::copyFileNoOverwrite(filePath_.c_str(), name.c_str(), &error)) {
            printOut("INFO: Backup file created: %s\n", printable(name).c_str());
            return true;
        }
        // Taken between the look and the copy: never written over, so the
        // next name will do.
        if (platform::pathExists(name.c_str())) {
            error.clear();
            continue;
        }
        break;
    }
    // Only a search that ran out of names leaves no reason of the system's.
    if (error.empty()) error = "Every backup name from '" + firstName + "' to '" + name + "' is taken";
    printOut("ERROR: %s\n", printable(error).c_str());
    printOut(callerText::BackupFailed, printable(filePath_).c_str(), printable(name).c_str());
    return false;
}

}  // namespace gembroke
