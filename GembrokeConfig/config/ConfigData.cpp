#include "config/ConfigData.h"

#include <cstring>

namespace gembroke {

ConfigData::ConfigData()
{
    static_assert(sizeof(ListDelimiterText) == 9);
    std::memcpy(listDelimiter, ListDelimiterText, sizeof(ListDelimiterText));
}

}  // namespace gembroke
