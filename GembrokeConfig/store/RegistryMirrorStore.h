// A configuration kept in the registry mirror below HKEY_CURRENT_USER, one
// subkey per section, read and written the way the application does.
#pragma once

#include <string>

#include "store/ConfigStore.h"
#include "store/SectionKey.h"

namespace gembroke {

// Serves configuration values from one registry key per section. The constructor turns the
// intended use into read or write access, and the section check, the reads and the writes fetch
// their key through sectionKey_, which keeps the last one open. With write access, even hasSection
// creates a missing section.
class RegistryMirrorStore final : public ConfigStore {
public:
    explicit RegistryMirrorStore(StoreUse use);

    std::string location() const override;
    std::string placeInSentence() const override { return "below " + location(); }
    const std::string& file() const override { return noFile_; }
    platform::Outcome opens() override { return {}; }
    std::string problem() override { return platform::registryProblem(); }
    std::string writeProblem() override { return platform::registryWriteProblem(); }
    bool hasSection(std::string_view section) override;
    int readInt(std::string_view section, std::string_view key, int defaultValue) override;
    std::size_t readString(std::string_view section, std::string_view key, std::string_view defaultValue, char* buffer,
                           std::size_t capacity) override;
    bool writeString(std::string_view section, std::string_view key, std::string_view value) override;
    platform::Outcome flush() override { return platform::registryFlush(); }

private:
    // Stays empty; file() returns a reference, so the string has to live as long as the store.
    const std::string noFile_;
    SectionKey sectionKey_;
};

}  // namespace gembroke
