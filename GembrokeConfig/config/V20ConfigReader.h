#pragma once

#include <span>
#include <string_view>

#include "config/KeyTable.h"
#include "store/ConfigReader.h"

namespace gembroke {

// Reads a configuration of format 2.0 or 2.1 (both use the same keys): every
// key of every section, the defaults for what is missing. Never fails.
class V20ConfigReader : public ConfigReader {
public:
    // Reads "setting", all 64 channel sections and all 16 e-map sections
    // whatever nChConfigNum says, which assigns every field that has a key.
    // Integers are narrowed to their fields, texts cut to their key's size-1
    // characters. Always returns 1.
    int read(ConfigData* data) override;

    // True when any of the sections read() reads exists.
    bool holdsConfiguration() override;

protected:
    // Reads the rows of one section into element `element` of the record.
    void readKeys(std::string_view section, std::span<const KeyRow> rows, ConfigData& data, int element);
};

}  // namespace gembroke
