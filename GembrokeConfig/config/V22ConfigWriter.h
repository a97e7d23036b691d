#pragma once

#include "store/ConfigWriter.h"

namespace gembroke {

// Writes a V22ConfigData: the version keys first, the "setting" keys of 2.2,
// the configured channels and the named e-maps. Stops at, and reports, the
// first value that could not be stored.
class V22ConfigWriter : public ConfigWriter {
public:
    int write(ConfigData* data) override;
};

}  // namespace gembroke
