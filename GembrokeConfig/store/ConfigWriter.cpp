#include "store/ConfigWriter.h"

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/Console.h"
#include "store/BackupName.h"
#include "store/CallerTexts.h"

namespace gembroke {

bool ConfigWriter::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    return store_->writeString(section, key, value);
}

bool ConfigWriter::save(ConfigData* data)
{
    if (data == nullptr) throw std::invalid_argument("No configData!");

    const std::string where = location();
    bool stored = false;
    // Never write over a file we could not read: it would lose everything
    // we did not understand (and the writes would fail anyway).
    std::string why = store_->problem();
    if (why.empty()) {
        if (write(data) == 0) {
            why = storeFailure();
        } else {
            platform::Outcome flushed = store_->flush();
            stored = flushed.done;
            why = std::move(flushed.why);
        }
    }
    if (!stored) {
        // The cause comes before the line installers match on.
        if (!why.empty()) printOut("ERROR: %s\n", printable(why).c_str());
        printOut("ERROR: Couldn't write configuration file '%s'!\n", printable(where).c_str());
        return false;
    }
    printOut("Wrote configuration file to: %s\n", printable(where).c_str());
    return true;
}

std::string ConfigWriter::storeFailure()
{
    std::string why = store_->writeProblem();
    if (why.empty()) why = "A value could not be stored in '" + location() + "'";
    return why;
}

bool ConfigWriter::checkOutput()
{
    std::string problem = store_->problem();
    if (problem.empty()) problem = store_->writeProblem();
    if (problem.empty()) return true;
    printOut("ERROR: %s\n", printable(problem).c_str());
    printOut("ERROR: Couldn't write configuration file '%s'!\n", printable(location()).c_str());
    return false;
}

bool ConfigWriter::createBackup(const char* backupFilePath)
{
    if (backupFilePath == nullptr) throw std::invalid_argument("No backupFilepath!");
    const std::string& source = store_->file();
    // The registry has no file to copy, and a file that is not there yet
    // has nothing to keep.
    if (source.empty() || !store_->opens()) return true;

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
            if (platform::isCopyOf(name.c_str(), source.c_str())) {
                printOut("INFO: Backup file already holds this configuration: %s\n", printable(name).c_str());
                return true;
            }
            continue;
        }
        if (platform::copyFileNoOverwrite(source.c_str(), name.c_str(), &error)) {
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
    printOut(callerText::BackupFailed, printable(source).c_str(), printable(name).c_str());
    return false;
}

}  // namespace gembroke
