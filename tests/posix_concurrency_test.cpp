// Runs of the program on one target, or on one registry mirror, started at
// the same moment, round after round: each run must take its turn, so that
// every run reports success and the result holds what each of them
// contributed. Without turns the second save is built on a read made before
// the first save, and the first run's contribution is lost (or, with the
// guard against other programs' edits, the second run fails).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

// Starts the program without waiting for it; its output goes to `output`.
pid_t start(const std::vector<std::string>& args, const fs::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = spawnProgram(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exitCodeOf(pid_t pid)
{
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Pair {
    const char* name;
    std::vector<std::string> first;  // @DIR@ stands for the work folder
    std::vector<std::string> second;
    int secondCode;                                // the default pass reports 1; the first run is always a conversion
    const char* result;                            // the file both runs write
    std::vector<std::string> contributions;        // text each run leaves there, whoever goes last
    const char* mirror = "HKEY_CURRENT_USER.reg";  // below the work folder
};

// The earlier installation (2.1, one channel and an e-map the registry has
// not), the registry mirror (2.0, a second channel the INI file has not) and
// a third installation with a third channel.
void layOut(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "third");
    fs::create_directories(dir / "new");
    writeFile(dir / "old" / "Gembroke.ini",
              "[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n[Channel01]\r\nchname=One\r\n"
              "[Emap01]\r\npicname=FromTheIniFile.bmp\r\n");
    writeFile(dir / "third" / "Gembroke.ini",
              "[setting]\r\nnChConfigNum=3\r\nnFirstRunn=0\r\n[Channel03]\r\nchname=FromTheThirdInstallation\r\n");
    writeFile(dir / "new" / "Gembroke.ini", "[setting]\r\nnChConfigNum=0\r\n[Other]\r\nkeep=me\r\n");
    writeFile(dir / "HKEY_CURRENT_USER.reg",
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\\setting]\r\n"
              "\"nChConfigNum\"=\"2\"\r\n\"nFirstRunn\"=\"0\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini\\Channel02]\r\n"
              "\"chname\"=\"FromTheRegistry\"\r\n\r\n");
}

void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

class Concurrency : public testing::TestWithParam<Pair> {};

TEST_P(Concurrency, RunsOnOneFileTakeTurnsAndLoseNothing)
{
    const Pair& pair = GetParam();
    TempDir work("gembroke-concurrent-");
    const fs::path dir = work.path() / "w";
    const ScopedVariable registry("GEMBROKE_REGISTRY", (dir / pair.mirror).string());
    const DocumentsFolderOverride documents(work.path() / "Documents");
    auto expand = [&](const std::vector<std::string>& args) {
        std::vector<std::string> expanded;
        for (const std::string& arg : args) expanded.push_back(replaceAll(arg, "@DIR@", dir.string()));
        return expanded;
    };

    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        layOut(dir);
        // Alternate which one is started first.
        const bool swap = round % 2 == 0;
        const pid_t a = start(expand(swap ? pair.second : pair.first), work.path() / "a.txt");
        const pid_t b = start(expand(swap ? pair.first : pair.second), work.path() / "b.txt");
        const int codeA = exitCodeOf(a);
        const int codeB = exitCodeOf(b);
        ASSERT_EQ(codeA, swap ? pair.secondCode : 0) << readFile(work.path() / "a.txt");
        ASSERT_EQ(codeB, swap ? 0 : pair.secondCode) << readFile(work.path() / "b.txt");

        const std::string result = readFile(dir / pair.result);
        for (const std::string& contribution : pair.contributions) {
            EXPECT_NE(result.find(contribution), std::string::npos) << contribution << " was lost:\n" << result;
        }
        for (const auto& entry : fs::directory_iterator(dir / "new")) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with(".")) << name << " was left behind";
        }
    }
}

const std::vector<Pair> Pairs = {
    {"TwoConversionsIntoOneTarget",
     {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old", "-outPath", "@DIR@/new"},
     {"-inVersion", "2.0", "-outVersion", "2.2", "-outPath", "@DIR@/new"},
     0,
     "new/Gembroke.ini",
     {"picname=FromTheIniFile.bmp", "chname=FromTheRegistry", "keep=me"}},
    {"AConversionAndTheDefaultPassOnOneTarget",
     {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/third", "-outPath", "@DIR@/new"},
     {"-inVersion", "2.2", "-outVersion", "2.2", "-inPath", "@DIR@/new", "-outPath", "@DIR@/new"},
     1,
     "new/Gembroke.ini",
     {"chname=FromTheThirdInstallation", "keep=me"}},
    {"AConversionAndTheDefaultPassOnTheMirror",
     {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/third"},
     {"-inVersion", "2.2", "-outVersion", "2.2"},
     1,
     "HKEY_CURRENT_USER.reg",
     {"\"chname\"=\"FromTheThirdInstallation\""}},
    // The mirror's folder does not exist yet: both runs meet at the folder
    // it will be made in, and the second converts on top of the first's
    // save instead of finding a file that appeared since its read.
    {"TwoFirstSavesOfTheMirror",
     {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/old"},
     {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", "@DIR@/third"},
     0,
     "config/gembroke/HKEY_CURRENT_USER.reg",
     {"\"nXWidthWnd\""},
     "config/gembroke/HKEY_CURRENT_USER.reg"},
};

INSTANTIATE_TEST_SUITE_P(Pairs, Concurrency, testing::ValuesIn(Pairs),
                         [](const testing::TestParamInfo<Pair>& pair) { return pair.param.name; });

// Two runs at once in opposite directions (X into Y and Y into X) need the
// same two folders. Taken by both in one order, neither can hold one while
// it waits for the other's: both finish, whichever goes first. The wait is
// long so that only a run that waits for ever fails.
TEST(OppositeRuns, BothFinish)
{
    TempDir work("gembroke-opposite-");
    const fs::path dir = work.path() / "w";
    const ScopedVariable registry("GEMBROKE_REGISTRY", (dir / "HKEY_CURRENT_USER.reg").string());
    const ScopedVariable wait("GEMBROKE_LOCK_WAIT_MS", "120000");
    const DocumentsFolderOverride documents(work.path() / "Documents");
    auto from = [&](const char* input, const char* output) {
        return std::vector<std::string>{"-inVersion", "2.1",       "-outVersion", "2.2",
                                        "-inPath",    dir / input, "-outPath",    dir / output};
    };

    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(dir);
        for (const char* folder : {"x", "y"}) {
            fs::create_directories(dir / folder);
            writeFile(dir / folder / "Gembroke.ini", std::string("[setting]\r\nnChConfigNum=1\r\nnFirstRunn=0\r\n"
                                                                 "[Channel01]\r\nchname=") +
                                                         folder + "\r\n");
        }
        const pid_t a = start(from("x", "y"), work.path() / "a.txt");
        const pid_t b = start(from("y", "x"), work.path() / "b.txt");
        ASSERT_EQ(exitCodeOf(a), 0) << readFile(work.path() / "a.txt");
        ASSERT_EQ(exitCodeOf(b), 0) << readFile(work.path() / "b.txt");
        for (const char* folder : {"x", "y"}) {
            EXPECT_NE(readFile(dir / folder / "Gembroke.ini").find("minorVersion=2"), std::string::npos) << folder;
            for (const auto& entry : fs::directory_iterator(dir / folder)) {
                EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " was left behind";
            }
        }
    }
}

}  // namespace
}  // namespace gembroke::test
