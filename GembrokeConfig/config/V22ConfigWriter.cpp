#include "config/V22ConfigWriter.h"

namespace gembroke {

// TODO(issue 4)
int V22ConfigWriter::write(ConfigData*) { return 1; }

}  // namespace gembroke
