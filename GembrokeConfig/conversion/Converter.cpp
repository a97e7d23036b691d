#include "conversion/Converter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/Console.h"
#include "store/BackupName.h"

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
        path += Converter::defaultFileName;
    }
    converter.setPath(which, std::move(path));
}

bool Converter::run()
{
    if (!claimFiles()) return false;
    inputData_ = createInputData();
    reader_ = createReader();
    if (!reader_->load(inputData_.get())) return false;

    writer_ = createWriter();
    // The input has been read whole; unless it is also the output, its copy
    // need not take up memory while the output is edited and saved.
    if (reader_->filePath() != writer_->filePath()) reader_->forget();
    // The target is read before it is copied: one that cannot be written (or
    // does not fit in memory) is refused with nothing new on the disk.
    if (!writer_->checkOutput()) return false;
    // A target replaced without a copy of it could not be got back.
    if (!makeBackup()) return false;

    outputData_ = createOutputData();
    // Converted only now: a first run makes the recording folder, which a
    // run refused above must not leave behind. Every step either does its
    // job or says on its own line what it kept instead (a WARNING) and lets
    // the rest go on; the result carries no failure to act on here.
    convert(*inputData_, *outputData_);
    return writer_->save(outputData_.get());
}

bool Converter::claimFiles()
{
    // Both paths, whichever of them this converter reads, writes or backs up
    // beside: a turn on a folder the run then leaves alone costs nothing.
    std::string error;
    std::vector<std::string> warnings;
    const bool claimed = platform::claimRunFiles({inputPath_, outputPath_}, error, warnings);
    for (const std::string& warning : warnings) printOut("WARNING: %s\n", printable(warning).c_str());
    if (!claimed) printOut("ERROR: %s\n", printable(error).c_str());
    return claimed;
}

std::string Converter::currentLocation() const
{
    if (writer_) return writer_->location();
    return reader_ ? reader_->location() : std::string();
}

bool Converter::makeBackup()
{
    if (outputPath_.empty()) return true;

    const std::size_t insertAt = versionInsertPosition(outputPath_);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%d_%d", inputMajorVersion(), inputMinorVersion());

    std::string backupName = outputPath_.substr(0, insertAt);
    backupName += suffix;
    backupName += outputPath_.substr(insertAt);
    return writer_->createBackup(backupName.c_str());
}

}  // namespace gembroke
