#include "config/V22ConfigReader.h"

namespace gembroke {

// TODO(issue 4)
int V22ConfigReader::read(ConfigData* data) { return V20ConfigReader::read(data); }

}  // namespace gembroke
