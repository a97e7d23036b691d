#pragma once

#include "config/V20ConfigReader.h"

namespace gembroke {

// Format 2.2: the keys of 2.0/2.1 plus "minorVersion" and "majorVersion".
class V22ConfigReader : public V20ConfigReader {
public:
    int read(ConfigData* data) override;
};

}  // namespace gembroke
