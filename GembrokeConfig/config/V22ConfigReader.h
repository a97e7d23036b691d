#pragma once

#include "config/V20ConfigReader.h"

namespace gembroke {

// Format 2.2: the keys of 2.0/2.1 plus "minorVersion" and "majorVersion".
class V22ConfigReader : public V20ConfigReader {
public:
    // `data` must be a V22ConfigData (std::bad_cast otherwise). Reads every
    // 2.0/2.1 key, then the two version keys (default 0, narrowed to 8 bits).
    // Always returns 1.
    int read(ConfigData* data) override;
};

}  // namespace gembroke
