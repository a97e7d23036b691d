#pragma once

namespace gembroke {

// Where the registry mirror of the configuration lives below
// HKEY_CURRENT_USER: one subkey per section.
inline constexpr const char* RegistryConfigRoot = "SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini";

}  // namespace gembroke
