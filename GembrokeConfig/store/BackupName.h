// Where text goes into a backup's name. There are two rules, and they differ
// on purpose: the version goes where the program has always put it, which
// installers and scripts already look for, while the number of a further
// backup goes before the extension of the file name alone.
#pragma once

#include <cstddef>
#include <string>

namespace gembroke {

// Where the input version ("_2_1") is inserted into the output path to name
// its backup: at the last '.' at position 1 or later of the whole path, even
// one in a folder's name; at 0 when there is none. Kept exactly so: a backup
// named otherwise is one that a script looking for it does not find.
std::size_t versionInsertPosition(const std::string& outputPath);

// Where the number of a further backup ("-2") is inserted: at the file name's
// extension, its last '.' unless that is the name's first character (a dot in
// a folder's name does not count); at the end when the name has none.
std::size_t fileExtensionStart(const std::string& path);

}  // namespace gembroke
