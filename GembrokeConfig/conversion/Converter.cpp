#include "conversion/Converter.h"

#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

namespace gembroke {

Converter::~Converter() = default;

void Converter::setPath(PathKind which, std::string path)
{
    (which == PathKind::Input ? inputPath_ : outputPath_) = std::move(path);
}

void resolveConfigPath(const char* optionText, Converter& converter, Converter::PathKind which)
{
    converter.setPath(which, {});
    if (optionText == nullptr || *optionText == '\0') return;

    std::string path = optionText;
    // Only an exact, case-sensitive ".ini" names a file; anything else of four
    // or more characters is taken for the installation folder.
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".ini") != 0) {
        path += platform::pathSeparator();
        path += "Gembroke.ini";
    }
    converter.setPath(which, std::move(path));
}

bool Converter::run()
{
    inputData_ = createInputData();
    reader_ = createReader();
    if (!reader_->load(inputData_.get())) return false;

    outputData_ = createOutputData();
    convert(*inputData_, *outputData_);

    writer_ = createWriter();
    // The input has been read whole; unless it is also the output, its copy
    // need not take up memory while the output is edited and saved.
    if (!reader_->filePath().empty() && reader_->filePath() != writer_->filePath()) {
        platform::profileForget(reader_->filePath().c_str());
    }
    makeBackup();
    return writer_->save(outputData_.get());
}

void Converter::makeBackup()
{
    if (outputPath_.empty()) return;

    // The last '.' at position 1 or later; position 0 is never a file
    // extension's dot.
    std::size_t insertAt = 0;
    for (std::size_t i = outputPath_.size() - 1; i >= 1; --i) {
        if (outputPath_[i] == '.') {
            insertAt = i;
            break;
        }
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%d_%d", inputMajorVersion(), inputMinorVersion());

    std::string backupName = outputPath_.substr(0, insertAt);
    backupName += suffix;
    backupName += outputPath_.substr(insertAt);
    writer_->createBackup(backupName.c_str());
}

}  // namespace gembroke
