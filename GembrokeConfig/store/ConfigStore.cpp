/*
 * Picks the store by whether the path is empty; `use` reaches only the registry mirror, not the
 * file store.
 */
#include "store/ConfigStore.h"

#include "store/IniFileStore.h"
#include "store/RegistryMirrorStore.h"

namespace gembroke {

std::unique_ptr<ConfigStore> makeConfigStore(const std::string& filePath, StoreUse use)
{
    if (filePath.empty()) return std::make_unique<RegistryMirrorStore>(use);
    return std::make_unique<IniFileStore>(filePath);
}

}  // namespace gembroke
