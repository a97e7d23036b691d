// A converter assembled from its parts: the reader, writer and record
// classes, the converter it derives its steps from, and the version numbers
// it reports. A converter made from it reads and writes the configuration at
// the input location, and the output path only names the backup; the default
// converter below is one. The template and its name are the converter
// family's published shape, which is why it is not folded into that one use.
#pragma once

#include <memory>

#include "config/V22ConfigReader.h"
#include "config/V22ConfigWriter.h"
#include "conversion/From20To22Converter.h"

namespace gembroke {

template <class Reader, class Writer, class InputData, class OutputData, class Base, int InputMajor, int InputMinor,
          int OutputMajor, int OutputMinor>
class ConverterWrapper : public Base {
public:
    std::unique_ptr<ConfigReader> createReader() override
    {
        auto reader = std::make_unique<Reader>();
        if (!this->inputPath().empty()) reader->setFilePath(this->inputPath());
        return reader;
    }

    std::unique_ptr<ConfigWriter> createWriter() override
    {
        auto writer = std::make_unique<Writer>();
        if (!this->inputPath().empty()) writer->setFilePath(this->inputPath());
        return writer;
    }

    // A record's constructor gives every field its value (integers their
    // initialisers, texts their NUL): value-initialising (make_unique) would
    // clear the half-megabyte record once more before that.
    std::unique_ptr<ConfigData> createInputData() override { return std::make_unique_for_overwrite<InputData>(); }
    std::unique_ptr<ConfigData> createOutputData() override { return std::make_unique_for_overwrite<OutputData>(); }

    std::uint8_t inputMinorVersion() const override { return InputMinor; }
    std::uint8_t inputMajorVersion() const override { return InputMajor; }
    std::uint8_t outputMinorVersion() const override { return OutputMinor; }
    std::uint8_t outputMajorVersion() const override { return OutputMajor; }
};

// The converter used for every pair of versions without a converter of its
// own: a 2.2-to-2.2 pass over the configuration at the input location.
using DefaultConverter =
    ConverterWrapper<V22ConfigReader, V22ConfigWriter, V22ConfigData, V22ConfigData, From22To22Converter, 2, 2, 2, 2>;

}  // namespace gembroke
