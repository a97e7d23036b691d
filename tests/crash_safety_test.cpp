// Stops a conversion at every step that puts bytes on the disk: each write of
// file content and each step that puts a finished file in place (a save's
// rename, the backup's link), first by failing that step as a full or failing
// disk would, then by killing the program there as a crash would. Whatever
// the point, the file the run replaces must be either the complete old file or
// the complete new one, its backup either absent or complete, and a run
// without the fault must then finish the job.
//
// The faults come from the test seam of the platform layer (see
// platform/FaultInjection.h), which test builds compile in. On Windows the
// backup is the system's CopyFileA, which has no seam: there the faults hit
// the save only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(GEMBROKE_FIXTURES_DIR) / "robustness";

// A configuration large enough that copying it takes several writes.
std::string largeConfiguration()
{
    std::string text = readFile(Fixtures / "current-2.2.ini");
    for (int line = 0; line < 5000; ++line) {
        text += "; history " + std::to_string(line) + std::string(50, '.') + "\r\n";
    }
    return text;
}

struct Scenario {
    const char* name;
    std::vector<std::string> args;             // @DIR@ stands for the work folder
    std::function<void(const fs::path&)> lay;  // the files before the run
    const char* target;                        // the file the run replaces
    const char* backup;                        // where it is backed up; null: nowhere
    int resultCode;                            // of a run without faults
    bool mirrorFile = false;                   // the registry is a file (POSIX only)
};

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all = {
        {"IntoAnExistingTarget",
         {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath", "@DIR@/new"},
         [](const fs::path& dir) {
             fs::create_directories(dir / "old");
             fs::create_directories(dir / "new");
             writeFile(dir / "old" / "Gembroke.ini", readFile(Fixtures / "earlier-2.1.ini"));
             writeFile(dir / "new" / "Gembroke.ini", largeConfiguration());
         },
         "new/Gembroke.ini",
         "new/Gembroke_2_1.ini",
         0},
        {"DefaultPassInPlace",
         {"-inVersion", "2.2", "-outVersion", "2.2", "-inPath", "@DIR@/cur", "-outPath", "@DIR@/new"},
         [](const fs::path& dir) {
             fs::create_directories(dir / "cur");
             fs::create_directories(dir / "new");
             writeFile(dir / "cur" / "Gembroke.ini", largeConfiguration());
         },
         "cur/Gembroke.ini",
         "new/Gembroke_2_2.ini",
         1},
        {"IntoTheRegistryMirror",
         {"-inVersion", "2.0", "-outVersion", "2.2"},
         [](const fs::path& dir) {
             fs::create_directories(dir);
             writeFile(dir / "HKEY_CURRENT_USER.reg", readFile(Fixtures / "registry-2.0.reg"));
         },
         "HKEY_CURRENT_USER.reg",
         nullptr,
         0,
         true},
    };
    return all;
}

enum class Step { Write, Rename };
enum class Fault { Fail, Kill };

// Runs each try in the same folder, laid out afresh, so that the paths the
// program writes into its output are the same every time.
class Workspace {
public:
    explicit Workspace(const Scenario& scenario)
        : scenario_(scenario),
          dir_(work_.path() / "w"),
          registry_("GEMBROKE_REGISTRY", (dir_ / "HKEY_CURRENT_USER.reg").string()),
          documents_(work_.path() / "Documents")
    {}

    void layOut() const
    {
        fs::remove_all(dir_);
        scenario_.lay(dir_);
    }

    ProgramRun run() const
    {
        std::vector<std::string> args;
        for (const std::string& arg : scenario_.args) args.push_back(replaceAll(arg, "@DIR@", dir_.string()));
        return runProgram(args);
    }

    std::optional<std::string> content(const char* name) const
    {
        if (name == nullptr || !fs::exists(dir_ / name)) return std::nullopt;
        return readFile(dir_ / name);
    }

    // The temporary files of a save or a copy: hidden ones on POSIX,
    // GetTempFileNameA's "gbk*.tmp" on Windows.
    std::set<std::string> temporaryFiles() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with('.') || (name.starts_with("gbk") && name.ends_with(".tmp"))) {
                found.insert(fs::relative(entry.path(), dir_).generic_string());
            }
        }
        return found;
    }

private:
    const Scenario& scenario_;
    TempDir work_{"gembroke-crash-"};
    fs::path dir_;
    ScopedVariable registry_;
    DocumentsFolderOverride documents_;
};

// The program ends through SIGKILL either itself or, when the shell that
// starts it waits for it, as the shell's exit status 128 + 9.
bool wasKilled(const ProgramRun& run)
{
    // On Windows the seam ends the process with TerminateProcess(9).
    if (BuiltForWindows) return run.exitCode == 9;
    return run.exitCode == -1 || run.exitCode == 128 + 9;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CrashSafety : public testing::TestWithParam<Scenario> {};

TEST_P(CrashSafety, EveryStopLeavesTheOldOrTheNewFileAndARerunFinishes)
{
    if (!FaultSeamAvailable) GTEST_SKIP() << "this build has no fault seam (GEMBROKE_FAULT_INJECTION)";
    const Scenario& scenario = GetParam();
    if (BuiltForWindows && scenario.mirrorFile) GTEST_SKIP() << "Windows keeps the registry in the registry";
    Workspace work(scenario);

    work.layOut();
    const std::string oldTarget = *work.content(scenario.target);
    const ProgramRun clean = work.run();
    ASSERT_EQ(clean.exitCode, scenario.resultCode) << clean.output;
    const std::string newTarget = *work.content(scenario.target);
    ASSERT_NE(newTarget, oldTarget);
    if (scenario.backup != nullptr) {
        ASSERT_EQ(work.content(scenario.backup), oldTarget);
    }

    // Where there is a backup, both halves of the run must have been hit by
    // some fault: a stop in the copy (no backup yet) and one in the save.
    bool stoppedWithoutBackup = false;
    bool stoppedWithBackup = false;

    for (const Step step : {Step::Write, Step::Rename}) {
        const char* stepVariable = step == Step::Write ? "GEMBROKE_FAULT_WRITE" : "GEMBROKE_FAULT_RENAME";
        // The kill finds how many such steps the run takes: the first number
        // that no longer kills it is one past the last.
        int steps = 0;
        for (const Fault fault : {Fault::Kill, Fault::Fail}) {
            const int limit = fault == Fault::Kill ? 100 : steps;
            for (int n = 1; n <= limit; ++n) {
                SCOPED_TRACE(std::string(stepVariable) + "=" + std::to_string(n) +
                             (fault == Fault::Kill ? " with GEMBROKE_FAULT_KILL=1" : ""));
                work.layOut();
                ProgramRun faulted;
                {
                    const ScopedVariable at(stepVariable, std::to_string(n));
                    const ScopedVariable kill("GEMBROKE_FAULT_KILL",
                                              fault == Fault::Kill ? std::optional<std::string>("1") : std::nullopt);
                    faulted = work.run();
                }
                if (fault == Fault::Kill && !wasKilled(faulted)) {
                    EXPECT_EQ(faulted.exitCode, scenario.resultCode) << faulted.output;
                    steps = n - 1;
                    break;
                }

                const std::optional<std::string> target = work.content(scenario.target);
                const std::optional<std::string> backup = work.content(scenario.backup);
                ASSERT_TRUE(target == oldTarget || target == newTarget) << "the target is damaged";
                EXPECT_TRUE(!backup || backup == oldTarget) << "the backup is incomplete";
                if (fault == Fault::Fail) {
                    EXPECT_EQ(work.temporaryFiles(), std::set<std::string>{});
                }

                // Never replaced without a copy of what was there.
                if (target == newTarget && scenario.backup != nullptr) {
                    EXPECT_EQ(backup, oldTarget) << "replaced without a backup";
                }
                if (fault == Fault::Fail) {
                    EXPECT_EQ(faulted.exitCode, 2);
                    const bool backupFailed =
                        faulted.output.find("ERROR: Could not create backup file!") != std::string::npos;
                    if (backupFailed) {
                        EXPECT_EQ(target, oldTarget) << "replaced although the backup failed";
                        EXPECT_FALSE(backup.has_value());
                    } else {
                        EXPECT_NE(faulted.output.find("ERROR: Couldn't write configuration file '"), std::string::npos)
                            << faulted.output;
                    }
                }
                (backup ? stoppedWithBackup : stoppedWithoutBackup) = true;

                const ProgramRun rerun = work.run();
                EXPECT_EQ(rerun.exitCode, scenario.resultCode) << rerun.output;
                EXPECT_EQ(work.content(scenario.target), newTarget) << "after a rerun";
                if (scenario.backup != nullptr) {
                    EXPECT_EQ(work.content(scenario.backup), oldTarget) << "after a rerun";
                }
                // A killed save's temporary file holds the configuration; the
                // rerun's save clears it. (The POSIX rows of the robustness
                // table pin that build's clearing.)
                if (BuiltForWindows) {
                    EXPECT_EQ(work.temporaryFiles(), std::set<std::string>{}) << "after a rerun";
                }
            }
        }
        EXPECT_GT(steps, 0) << stepVariable << " never stopped the run";
    }
    // CopyFileA has no seam: on Windows every stop comes after the backup.
    if (!BuiltForWindows || scenario.backup == nullptr) {
        EXPECT_TRUE(stoppedWithoutBackup);
    }
    if (scenario.backup != nullptr) {
        EXPECT_TRUE(stoppedWithBackup);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashSafety, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& scenario) { return scenario.param.name; });

}  // namespace
}  // namespace gembroke::test
