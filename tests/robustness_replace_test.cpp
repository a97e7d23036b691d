// ReplaceFileA's ways of failing half way: the new file takes the old one's
// place all the same, or stays and is named.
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
        // ReplaceFileA may fail after the replaced file is gone; the new one
        // then takes its place all the same.
        withEnvironment({.name = "ReplaceStoppedHalfWayIsFinished",
                         .runs = Runs::OnWindows,
                         .prepare = readyToConvert,
                         .args = From21,
                         .output = Versions21 + BackupMade + Wrote + resultCode(0),
                         .written = TargetAndNewBackup,
                         .check =
                             [](const fs::path& dir) {
                                 expectValues(dir / "new" / "Gembroke.ini", "setting", {{"nXWidthWnd", "1280"}});
                             }},
                        {{"GEMBROKE_FAULT_HALF_REPLACE", "1"}}),
    };
    return all;
}

INSTANTIATE_TEST_SUITE_P(WindowsReplace, Robustness, testing::ValuesIn(cases()), caseName);

// When the new file cannot take the place of the old one that ReplaceFileA
// left behind gone, it is the only copy of the conversion: it stays, and the
// error says where.
TEST(HalfWayReplace, TheNewFileIsKeptAndNamedWhenItCannotTakeTheOldOnesPlace)
{
    if (!BuiltForWindows) GTEST_SKIP() << "ReplaceFileA is Windows'";
    if (!FaultSeamAvailable) GTEST_SKIP() << "this build has no fault seam (GEMBROKE_FAULT_INJECTION)";
    TempDir work("gembroke-halfway-");
    readyToConvert(work.path());
    const std::string before = readFile(work / "new" / "Gembroke.ini");

    ProgramRun run;
    {
        // The first step that puts a file in place is the replace itself,
        // the second the move meant to finish it.
        const ScopedVariable halfWay("GEMBROKE_FAULT_HALF_REPLACE", "1");
        const ScopedVariable moveFails("GEMBROKE_FAULT_RENAME", "2");
        run = runProgram({"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", (work / "old").string(), "-outPath",
                          (work / "new").string()});
    }

    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(readFile(work / "new" / "Gembroke_2_1.ini"), before);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(work / "new")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("gbk") && name.ends_with(".tmp")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u) << run.output;
    EXPECT_NE(run.output.find("; its new content is kept in '" + kept.front().string() + "'"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ERROR: Couldn't write configuration file"), std::string::npos) << run.output;
    expectValues(kept.front(), "setting", {{"nXWidthWnd", "1280"}});
}

}  // namespace
}  // namespace gembroke::test
