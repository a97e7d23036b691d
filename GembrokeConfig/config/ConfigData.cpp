#include "config/ConfigData.h"

#include <cstring>
#include <new>

#include "platform/Platform.h"

namespace gembroke {

ConfigData::ConfigData()
{
    static_assert(sizeof(ListDelimiterText) == 9);
    std::memcpy(listDelimiter, ListDelimiterText, sizeof(ListDelimiterText));
}

void* ConfigData::operator new(std::size_t size)
{
    void* record = ::operator new(size);
    platform::prepareMemoryForWriting(record, size);
    return record;
}

void ConfigData::operator delete(void* record) noexcept { ::operator delete(record); }

}  // namespace gembroke
