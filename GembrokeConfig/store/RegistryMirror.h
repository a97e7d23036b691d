#pragma once

#include <string>

#include "platform/Platform.h"

namespace gembroke {

// Where the registry mirror of the configuration lives below
// HKEY_CURRENT_USER: one subkey per section.
inline constexpr const char* RegistryConfigRoot = "SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini";

// The mirror's full name, as messages show it.
inline std::string registryConfigLocation() { return std::string("HKEY_CURRENT_USER\\") + RegistryConfigRoot; }

// Where a reader's or writer's configuration is, as messages show it: its INI
// file, or the mirror when it names none.
inline std::string configLocation(const std::string& filePath)
{
    return filePath.empty() ? registryConfigLocation() : filePath;
}

// Why the configuration there cannot be read or edited, as a line meant to
// follow "ERROR: "; empty when nothing stands in the way.
inline std::string configProblem(const std::string& filePath)
{
    return filePath.empty() ? platform::registryProblem() : platform::profileProblem(filePath.c_str());
}

}  // namespace gembroke
