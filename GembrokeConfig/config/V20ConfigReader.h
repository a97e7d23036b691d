#pragma once

#include "store/ConfigReader.h"

namespace gembroke {

// Reads a configuration of format 2.0 or 2.1 (both use the same keys): every
// key of every section, the defaults for what is missing. Never fails.
class V20ConfigReader : public ConfigReader {
public:
    int read(ConfigData* data) override;
};

}  // namespace gembroke
