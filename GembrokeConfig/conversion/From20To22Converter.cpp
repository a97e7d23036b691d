#include "conversion/From20To22Converter.h"

#include <memory>

#include "config/V20ConfigReader.h"
#include "config/V22ConfigWriter.h"

namespace gembroke {

// A 2.0 configuration only ever lived in the registry mirror, so the reader
// gets no file path whatever -inPath says.
std::unique_ptr<ConfigReader> From20To22Converter::createReader() { return std::make_unique<V20ConfigReader>(); }

std::unique_ptr<ConfigWriter> From20To22Converter::createWriter()
{
    auto writer = std::make_unique<V22ConfigWriter>();
    if (!outputPath().empty()) writer->setFilePath(outputPath());
    return writer;
}

// Every field of a record has an initialiser of its own: value-initialising
// (make_unique) would clear the half-megabyte record once more before that.
std::unique_ptr<ConfigData> From20To22Converter::createInputData()
{
    return std::make_unique_for_overwrite<V20ConfigData>();
}

std::unique_ptr<ConfigData> From20To22Converter::createOutputData()
{
    return std::make_unique_for_overwrite<V22ConfigData>();
}

int From20To22Converter::convert(const ConfigData& input, ConfigData& output)
{
    convertChannelCount(input, output);
    copySettings(input, output);
    applyFirstRunDefaults(input, output);
    // The motion table is 64 x 4 areas; it serves this one call only.
    auto motionAreas = std::make_unique<MotionAreaTable>();
    parseMotionRegions(input, *motionAreas);
    formatMotionRegions(output, *motionAreas);
    encodePasswords(input, output);
    setOutputVersion(output);
    return 1;
}

void From20To22Converter::convertChannelCount(const ConfigData& input, ConfigData& output)
{
    output.nChConfigNum =
        input.nChConfigNum <= MaxChannels ? input.nChConfigNum : static_cast<std::uint8_t>(MaxChannels);
}

void From20To22Converter::setOutputVersion(ConfigData& output)
{
    auto& record = dynamic_cast<V22ConfigData&>(output);
    record.minorVersion = outputMinorVersion();
    record.majorVersion = outputMajorVersion();
}

std::unique_ptr<ConfigReader> From21To22Converter::createReader()
{
    auto reader = std::make_unique<V20ConfigReader>();
    if (!inputPath().empty()) reader->setFilePath(inputPath());
    return reader;
}

std::unique_ptr<ConfigData> From21To22Converter::createInputData()
{
    return std::make_unique_for_overwrite<V21ConfigData>();
}

int From21To22Converter::convert(const ConfigData& input, ConfigData& output)
{
    return From20To22Converter::convert(input, output);
}

}  // namespace gembroke
