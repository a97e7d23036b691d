#include "config/V20ConfigReader.h"

namespace gembroke {

// TODO(issue 4)
int V20ConfigReader::read(ConfigData*) { return 1; }

}  // namespace gembroke
