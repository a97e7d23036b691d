// The converter family. From20To22Converter holds every conversion step; the
// later source formats replace only the steps whose input differs.
#pragma once

#include <memory>

#include "conversion/ConversionTables.h"
#include "conversion/Converter.h"

namespace gembroke {

class From20To22Converter : public Converter {
public:
    std::unique_ptr<ConfigReader> createReader() override;
    std::unique_ptr<ConfigWriter> createWriter() override;
    std::unique_ptr<ConfigData> createInputData() override;
    std::unique_ptr<ConfigData> createOutputData() override;
    int convert(const ConfigData& input, ConfigData& output) override;

    std::uint8_t inputMinorVersion() const override { return 0; }
    std::uint8_t inputMajorVersion() const override { return 2; }
    std::uint8_t outputMinorVersion() const override { return 2; }
    std::uint8_t outputMajorVersion() const override { return 2; }

    virtual void decodeUsers(const ConfigData& data, UserTable& users);
    virtual void encodeUsers(ConfigData& data, const UserTable& users);
    virtual void parseSchedules(const ConfigData& input, ScheduleTable& schedules);
    virtual void parseMotionRegions(const ConfigData& input, MotionAreaTable& areas);
    virtual void formatMotionRegions(ConfigData& output, MotionAreaTable& areas);
    virtual void convertChannelCount(const ConfigData& input, ConfigData& output);
    virtual void copySettings(const ConfigData& input, ConfigData& output);
    virtual void applyFirstRunDefaults(const ConfigData& input, ConfigData& output);
    virtual void encodePasswords(const ConfigData& input, ConfigData& output);
    virtual void setOutputVersion(ConfigData& output);
};

class From21To22Converter : public From20To22Converter {
public:
    std::unique_ptr<ConfigReader> createReader() override;
    std::unique_ptr<ConfigData> createInputData() override;
    int convert(const ConfigData& input, ConfigData& output) override;

    std::uint8_t inputMinorVersion() const override { return 1; }

    void parseMotionRegions(const ConfigData& input, MotionAreaTable& areas) override;
    void formatMotionRegions(ConfigData& output, MotionAreaTable& areas) override;
    // A 2.1 configuration already holds its logins in their stored form.
    void encodePasswords(const ConfigData&, ConfigData&) override {}
};

// Base of the default 2.2-to-2.2 pass: motion regions are already in their
// current form, so both motion steps leave the copied text alone.
class From22To22Converter : public From21To22Converter {
public:
    void parseMotionRegions(const ConfigData&, MotionAreaTable&) override {}
    void formatMotionRegions(ConfigData&, MotionAreaTable&) override {}
};

}  // namespace gembroke
