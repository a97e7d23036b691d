#include "store/BackupName.h"

namespace gembroke {

std::size_t versionInsertPosition(const std::string& outputPath)
{
    // Position 0 is never an extension's dot.
    const std::size_t dot = outputPath.rfind('.');
    return dot != std::string::npos && dot >= 1 ? dot : 0;
}

std::size_t fileExtensionStart(const std::string& path)
{
    const std::size_t nameStart = path.find_last_of("/\\") + 1;  // 0 when there is no folder
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > nameStart ? dot : path.size();
}

}  // namespace gembroke
