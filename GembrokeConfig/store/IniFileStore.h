// A configuration kept in an INI file, read and written through the
// private-profile engine.
#pragma once

#include <string>

#include "platform/Platform.h"
#include "store/ConfigStore.h"

namespace gembroke {

class IniFileStore final : public ConfigStore {
public:
    explicit IniFileStore(std::string path) : file_(std::move(path)) {}

    std::string location() const override { return file_.path; }
    std::string placeInSentence() const override { return "in '" + file_.path + "'"; }
    const std::string& file() const override { return file_.path; }
    platform::Outcome opens() override;
    std::string problem() override;
    std::string writeProblem() override;
    bool hasSection(std::string_view section) override;
    int readInt(std::string_view section, std::string_view key, int defaultValue) override;
    std::size_t readString(std::string_view section, std::string_view key, std::string_view defaultValue, char* buffer,
                           std::size_t capacity) override;
    bool writeString(std::string_view section, std::string_view key, std::string_view value) override;
    platform::Outcome flush() override;
    void forget() override;

private:
    // Named once, so that each value goes straight to the file's document.
    platform::ProfileFile file_;
};

}  // namespace gembroke
