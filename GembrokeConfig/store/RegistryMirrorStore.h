// A configuration kept in the registry mirror below HKEY_CURRENT_USER, one
// subkey per section, read and written the way the application does.
#pragma once

#include <string>

#include "store/ConfigStore.h"
#include "store/SectionKey.h"

namespace gembroke {

class RegistryMirrorStore final : public ConfigStore {
public:
    explicit RegistryMirrorStore(StoreUse use);

    std::string location() const override;
    std::string placeInSentence() const override { return "below " + location(); }
    const std::string& file() const override { return noFile_; }
    platform::Outcome opens() override { return {}; }
    std::string problem() override { return platform::registryProblem(); }
    std::string writeProblem() override { return platform::registryWriteProblem(); }
    bool hasSection(const char* section) override;
    int readInt(const char* section, const char* key, int defaultValue) override;
    std::size_t readString(const char* section, const char* key, const char* defaultValue, char* buffer,
                           std::size_t capacity) override;
    bool writeString(const char* section, const char* key, const char* value) override;
    platform::Outcome flush() override { return platform::registryFlush(); }

private:
    const std::string noFile_;
    SectionKey sectionKey_;
};

}  // namespace gembroke
