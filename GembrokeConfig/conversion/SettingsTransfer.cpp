#include "conversion/From20To22Converter.h"

namespace gembroke {

// TODO(issue 4/5): table-driven copy.
void From20To22Converter::copySettings(const ConfigData&, ConfigData&) {}

}  // namespace gembroke
