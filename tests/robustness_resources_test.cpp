// Resources: a large input, too little memory, a full file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/MachineConditions.h"
#include "support/RobustnessCases.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        convertsCleanly("FiftyMegabyteInput", fiftyMegabytes,
                        {{"setting", {{"nXWidthWnd", "1280"}}}, {"Channel01", {{"chname", "Door"}}}}),
        // The target is read whole; one too large for the memory is refused
        // before anything is written, the backup included.
        // A small conversion runs in 12,000; this one needs about 55,000.
        underMemoryLimit("30000", inputRefused(
                                      "OutOfMemoryForTheTarget",
                                      [](const fs::path& dir) {
                                          readyToConvert(dir);
                                          writeFile(dir / "new" / "Gembroke.ini", fiftyMegabytes());
                                      },
                                      "ERROR: Not enough memory to convert '@DIR@/new/Gembroke.ini'\n")),
        underMemoryLimit("30000", inputRefused(
                                      "OutOfMemoryForTheInput",
                                      [](const fs::path& dir) { earlierAndCurrent(dir, fiftyMegabytes()); },
                                      "ERROR: Not enough memory to convert '@DIR@/old/Gembroke.ini'\n")),
        // Two pages: the target and its backup.
        onTmpfsOf("8k", saveFailsAfterBackup("FileSystemFullForTheSave",
                                             CouldNotWrite("new/Gembroke.ini", "No space left on device"))),
        // One page: the target.
        onTmpfsOf("4k", backupRefused("FileSystemFullForTheBackup", readyToConvert,
                                      "ERROR: Could not copy '@DIR@/new/Gembroke.ini' to "
                                      "'@DIR@/new/Gembroke_2_1.ini': No space left on device\n")),
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(Resources, Robustness, testing::ValuesIn(cases()), caseName);

}  // namespace
}  // namespace gembroke::test
