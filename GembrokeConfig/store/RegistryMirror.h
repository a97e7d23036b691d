#pragma once

#include <string>

namespace gembroke {

// Where the registry mirror of the configuration lives below
// HKEY_CURRENT_USER: one subkey per section.
inline constexpr const char* RegistryConfigRoot = "SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini";

// The mirror's full name, as messages show it.
inline std::string registryConfigLocation() { return std::string("HKEY_CURRENT_USER\\") + RegistryConfigRoot; }

}  // namespace gembroke
