// The user's home folder, where the documents folder and the registry mirror
// go when nothing names them.
#pragma once

#include <string>

namespace gembroke::platform::posix {

// $HOME, or the user's entry in the password database when HOME is unset or
// empty; empty when neither names one.
std::string homeFolder();

}  // namespace gembroke::platform::posix
