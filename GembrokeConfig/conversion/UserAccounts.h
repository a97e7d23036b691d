// Settings of the user-account steps that other parts of the program and the
// tests need to see.
#pragma once

namespace gembroke {

// Password of the administrator account "admin" that a first run creates.
// Fixed when the program is built (CMake cache setting
// GEMBROKE_DEFAULT_ADMIN_PASSWORD, at most 67 characters).
extern const char DefaultAdminPassword[];

}  // namespace gembroke
