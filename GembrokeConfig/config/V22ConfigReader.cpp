/*
 * Checks the record's type, lets the base reader fill it, then adds the version numbers.
 */
#include "config/V22ConfigReader.h"

namespace gembroke {

int V22ConfigReader::read(ConfigData* data)
{
    auto& record = dynamic_cast<V22ConfigData&>(*data);
    const int result = V20ConfigReader::read(&record);
    readKeys(sectionName(SectionKind::Setting, 0), versionKeys(), record, 0);
    return result;
}

}  // namespace gembroke
