#include <cstdio>

#include "config/KeyTable.h"
#include "conversion/From20To22Converter.h"
#include "platform/Console.h"

namespace gembroke {

// The line names the field, never its value: the value may be a password, and
// without its NUL it has no defined end anyway.
void From20To22Converter::copySettings(const ConfigData& input, ConfigData& output)
{
    copyTransferredFields(input, output, [](SectionKind kind, int number, const char* key) {
        switch (kind) {
        case SectionKind::Setting:
            printOut("ERROR: Could not copy '%s'\n", key);
            break;
        case SectionKind::Channel:
            printOut("ERROR: Could not copy '%s' of channel %d\n", key, number);
            break;
        case SectionKind::Emap:
            printOut("ERROR: Could not copy '%s' of e-map %d\n", key, number);
            break;
        }
    });
}

}  // namespace gembroke
