#pragma once

#include <span>
#include <string_view>

#include "config/KeyTable.h"
#include "store/ConfigWriter.h"

namespace gembroke {

// Writes a V22ConfigData: the version keys first, the "setting" keys of 2.2,
// the configured channels and the named e-maps. Stops at, and reports, the
// first value that could not be stored.
class V22ConfigWriter : public ConfigWriter {
public:
    // `data` must be a V22ConfigData (std::bad_cast otherwise). Writes
    // "setting" (versions first), channels 1 to nChConfigNum (at most 64) and
    // e-maps up to the first one with an empty picname. Returns 1 when every
    // value was stored, 0 at the first writeString that fails (nothing after
    // it is attempted).
    int write(ConfigData* data) override;

private:
    bool writeKeys(std::string_view section, std::span<const KeyRow> rows, const ConfigData& data, int element);
};

}  // namespace gembroke
