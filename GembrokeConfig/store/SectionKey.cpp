#include "store/SectionKey.h"

#include "store/RegistryMirror.h"

namespace gembroke {

platform::RegistryKey* SectionKey::reopen(std::string_view section)
{
    key_.reset();
    const std::string subKey = std::string(RegistryConfigRoot) + '\\' + std::string(section);
    key_ = platform::registryOpenKey(subKey.c_str(), access_);
    if (!key_ && access_ != platform::RegAccess::Read) key_ = platform::registryCreateKey(subKey.c_str());
    section_ = section;
    // A key that could not be created is tried again for the next value,
    // exactly as if nothing were kept.
    known_ = key_ != nullptr || access_ == platform::RegAccess::Read;
    return key_.get();
}

}  // namespace gembroke
