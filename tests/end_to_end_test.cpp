// Runs the built program on small, hand-checked configurations and compares
// every file it leaves behind, its console output and its result code with
// what was worked out by hand.
//
// Each case is a folder below fixtures/e2e/:
//   args             the command line, one argument per line; @DIR@ stands for
//                    the case's private working folder (given with the
//                    platform's separator)
//   before/          copied into the working folder before the run (a file
//                    named HKEY_CURRENT_USER.reg there becomes the registry mirror)
//   after/           every file expected in the working folder afterwards, byte
//                    for byte once @DIR@ is replaced; files not listed must not
//                    exist; an empty folder shows as a file named ".folder"
//   stdout.txt       the expected console output, with @DIR@ as above
//   exit-code        the expected result code
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

const fs::path CasesRoot = fs::path(GEMBROKE_FIXTURES_DIR) / "e2e";

std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    if (fs::exists(CasesRoot)) {
        for (const auto& entry : fs::directory_iterator(CasesRoot)) {
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The working folder as the program sees it, with the platform's separator.
std::string programPath(const fs::path& dir)
{
    std::string text = dir.string();
    if (platform::pathSeparator() != '/') std::replace(text.begin(), text.end(), '/', platform::pathSeparator());
    return text;
}

std::set<std::string> filesBelow(const fs::path& dir)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir).generic_string());
    }
    return files;
}

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, ProducesExactlyTheExpectedFilesAndOutput)
{
    const fs::path caseDir = CasesRoot / GetParam();
    TempDir work("gembroke-e2e-");
    const fs::path dir = work.path() / "w";
    fs::create_directories(dir);
    if (fs::exists(caseDir / "before")) fs::copy(caseDir / "before", dir, fs::copy_options::recursive);

    // A private home and registry mirror for this case alone.
    pointEnvironmentAt(work.path() / "env");
    const fs::path mirror = dir / "HKEY_CURRENT_USER.reg";
#ifdef _WIN32
    _putenv_s("GEMBROKE_REGISTRY", mirror.string().c_str());
#else
    setenv("GEMBROKE_REGISTRY", mirror.string().c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str(), 1);
#endif

    std::vector<std::string> args;
    {
        std::ifstream in(caseDir / "args");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            args.push_back(replaceAll(line, "@DIR@", programPath(dir)));
        }
    }

    const ProgramRun run = runProgram(args);

    const std::string expectedOutput = replaceAll(readFile(caseDir / "stdout.txt"), "@DIR@", programPath(dir));
    EXPECT_EQ(run.output, expectedOutput);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, std::stoi(readFile(caseDir / "exit-code")));

    // Folders the program creates (the recording folder) show as a marker file.
    const std::set<std::string> expectedFiles = filesBelow(caseDir / "after");
    std::set<std::string> actualFiles = filesBelow(dir);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_directory() && fs::is_empty(entry.path())) {
            actualFiles.insert(fs::relative(entry.path(), dir).generic_string() + "/.folder");
        }
    }
    EXPECT_EQ(actualFiles, expectedFiles);
    for (const std::string& name : expectedFiles) {
        if (name.ends_with(".folder")) continue;
        SCOPED_TRACE(name);
        if (!fs::exists(dir / name)) continue;
        EXPECT_EQ(readFile(dir / name),
                  replaceAll(readFile(caseDir / "after" / name), "@DIR@", programPath(dir)));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& caseInfo) {
                             std::string name = caseInfo.param;
                             std::replace_if(name.begin(), name.end(),
                                             [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEnd);

}  // namespace
}  // namespace gembroke::test
