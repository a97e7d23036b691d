// A configuration kept in an INI file, read and written through the
// private-profile engine.
#pragma once

#include <string>

#include "store/ConfigStore.h"

namespace gembroke {

class IniFileStore final : public ConfigStore {
public:
    explicit IniFileStore(std::string path) : path_(std::move(path)) {}

    std::string location() const override { return path_; }
    std::string placeInSentence() const override { return "in '" + path_ + "'"; }
    const std::string& file() const override { return path_; }
    platform::Outcome opens() override;
    std::string problem() override;
    std::string writeProblem() override;
    bool hasSection(const char* section) override;
    int readInt(const char* section, const char* key, int defaultValue) override;
    std::size_t readString(const char* section, const char* key, const char* defaultValue, char* buffer,
                           std::size_t capacity) override;
    bool writeString(const char* section, const char* key, const char* value) override;
    platform::Outcome flush() override;
    void forget() override;

private:
    std::string path_;
};

}  // namespace gembroke
