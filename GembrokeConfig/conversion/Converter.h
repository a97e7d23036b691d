// One conversion of a stored configuration: read the old one, convert it,
// back up the file about to be overwritten, write the new one. The concrete
// converters decide which reader, writer and records are made and which
// version numbers they report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/CBase64.h"
#include "config/ConfigData.h"
#include "store/ConfigReader.h"
#include "store/ConfigWriter.h"

namespace gembroke {

class Converter {
public:
    enum class PathKind { Input, Output };

    Converter() = default;
    virtual ~Converter();

    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    virtual std::unique_ptr<ConfigReader> createReader() = 0;
    virtual std::unique_ptr<ConfigWriter> createWriter() = 0;
    virtual std::unique_ptr<ConfigData> createInputData() = 0;
    virtual std::unique_ptr<ConfigData> createOutputData() = 0;
    virtual int convert(const ConfigData& input, ConfigData& output) = 0;

    virtual std::uint8_t inputMinorVersion() const = 0;
    virtual std::uint8_t inputMajorVersion() const = 0;
    virtual std::uint8_t outputMinorVersion() const = 0;
    virtual std::uint8_t outputMajorVersion() const = 0;

    // Load, check the target, back up, convert, save. True exactly when the
    // save succeeded; a target that could not be backed up is not saved.
    bool run();

    // Takes the run's turns on every file it may touch, before the first of
    // them is read (platform::claimRunFiles); says why not and returns false
    // when another run keeps one too long.
    bool claimFiles();

    // Names the backup after outputPath ("_<major>_<minor>" before its last
    // '.') and lets the writer copy its file there (or to a numbered name
    // after it). False when the writer's file exists and no copy of it could
    // be made.
    bool makeBackup();

    // The configuration the run was working on: the input until it is
    // loaded, then the output (whose file the save reads as well). Empty
    // before run().
    std::string currentLocation() const;

    const std::string& inputPath() const { return inputPath_; }
    const std::string& outputPath() const { return outputPath_; }
    void setPath(PathKind which, std::string path);

    // Valid while the converter lives (after run() for the records).
    ConfigData* inputData() const { return inputData_.get(); }
    ConfigData* outputData() const { return outputData_.get(); }

protected:
    CBase64& codec() { return codec_; }

    static constexpr const char* defaultFileName = "Gembroke.ini";

    // Appends defaultFileName to a folder given on the command line.
    friend void resolveConfigPath(const char* optionText, Converter& converter, PathKind which);

private:
    // Declared in reverse of the order in which they are released.
    CBase64 codec_;
    std::string outputPath_;
    std::string inputPath_;
    std::unique_ptr<ConfigData> outputData_;
    std::unique_ptr<ConfigData> inputData_;
    std::unique_ptr<ConfigWriter> writer_;
    std::unique_ptr<ConfigReader> reader_;
};

// Sets the converter's input or output path from an option text: a text of
// four or more characters that does not end in ".ini" names a folder, and
// gets the separator and "Gembroke.ini" appended.
void resolveConfigPath(const char* optionText, Converter& converter, Converter::PathKind which);

}  // namespace gembroke
