#include "store/ConfigReader.h"

#include <stdexcept>

#include "platform/Console.h"
#include "store/CallerTexts.h"

namespace gembroke {

bool ConfigReader::load(ConfigData* data)
{
    if (data == nullptr) throw std::invalid_argument("No configData!");

    if (platform::Outcome opened = store_->opens(); !opened) {
        printOut("ERROR: %s\n", printable(opened.why).c_str());
        printOut(callerText::InputMissing, printable(store_->location()).c_str());
        return false;
    }
    // A file that opens but cannot be read as text, or a damaged mirror, would
    // read as all defaults; converting that would silently replace the
    // user's configuration.
    if (std::string problem = store_->problem(); !problem.empty()) {
        printOut("ERROR: %s\n", printable(problem).c_str());
        return false;
    }
    // A mistyped GEMBROKE_REGISTRY, an unset variable in a script's -inPath
    // or someone else's home: all of them read as a configuration of
    // defaults, and converting that would overwrite the real one.
    if (!holdsConfiguration()) {
        printOut("ERROR: There is no configuration to convert %s\n", printable(store_->placeInSentence()).c_str());
        return false;
    }
    return read(data) != 0;
}

int ConfigReader::readInt(std::string_view section, std::string_view key, int defaultValue)
{
    return store_->readInt(section, key, defaultValue);
}

std::size_t ConfigReader::readString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     char* buffer, std::size_t capacity)
{
    return store_->readString(section, key, defaultValue, buffer, capacity);
}

}  // namespace gembroke
