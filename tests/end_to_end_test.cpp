// Runs the built program on small, hand-checked configurations and compares
// every file it leaves behind, its console output and its result code with
// what was worked out by hand. Both builds run the same cases against the
// same expectations.
//
// Each case is a folder below fixtures/e2e/:
//   args             the command line, one argument per line; @DIR@ stands for
//                    the case's private working folder
//   before/          copied into the working folder before the run (a file
//                    named HKEY_CURRENT_USER.reg there becomes the registry mirror)
//   after/           every file expected in the working folder afterwards, byte
//                    for byte once @DIR@ is replaced; files not listed must not
//                    exist; an empty folder shows as a file named ".folder"
//   stdout.txt       the expected console output, with @DIR@ as above and
//                    @NO_SUCH_FOLDER@ for the system's words for a missing
//                    folder
//   exit-code        the expected result code
//
// A path written @DIR@/a/b stands for the path the program sees: the working
// folder, then a and b joined with the platform's separator. The documents
// folder is the working folder's "Documents" for the run.
//
// On Windows the registry mirror is the current user's registry itself: the
// mirror file of before/ is imported into it (after the keys it and after/
// name, and the program's own, are emptied) and is not copied; afterwards
// those keys are read back and compared with the mirror file of after/ key by
// key and value by value (type and data bytes). The console writes CRLF line
// ends there, as every text-mode output on Windows does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "support/StoreText.h"
#include "support/CaseRegistry.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

const fs::path CasesRoot = fs::path(GEMBROKE_FIXTURES_DIR) / "e2e";
constexpr std::string_view WorkFolder = "@DIR@";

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

// A fixtures folder that moved would otherwise leave the table empty and the
// suite green.
TEST(EndToEndFixtures, AreWhereTheTableLooksForThem)
{
    ASSERT_TRUE(fs::is_directory(CasesRoot)) << CasesRoot;
    EXPECT_FALSE(caseNames().empty()) << "no case folder below " << CasesRoot;
}

// @DIR@ and the rest of the path it begins (up to a blank, a quote or the line
// end) in the form the program sees: the working folder, and the platform's
// separator in place of every '/'.
std::string withWorkFolder(std::string_view text, const fs::path& dir)
{
    std::string folder = dir.string();
    std::replace(folder.begin(), folder.end(), '/', platform::pathSeparator());
    std::string out;
    std::size_t at = 0;
    for (std::size_t found = text.find(WorkFolder); found != std::string_view::npos;
         found = text.find(WorkFolder, at)) {
        out.append(text.substr(at, found - at)).append(folder);
        for (at = found + WorkFolder.size();
             at < text.size() && std::string_view(" \t\r\n'\"").find(text[at]) == std::string_view::npos; ++at) {
            out.push_back(text[at] == '/' ? platform::pathSeparator() : text[at]);
        }
    }
    out.append(text.substr(at));
    return out;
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

    // A private home, documents folder, registry mirror and lock folder for
    // this case alone; the test process's own come back afterwards, since
    // these folders go with the case.
    std::vector<std::unique_ptr<ScopedVariable>> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                             "GEMBROKE_REGISTRY", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        saved.push_back(std::make_unique<ScopedVariable>(name, value));
    }
    pointEnvironmentAt(work.path() / "env");
    const DocumentsFolderOverride documents(dir / "Documents");
    // Wine makes a documents folder that does not exist yet a link to the
    // Unix home folder, where Windows creates the folder; under Wine a case
    // that expects one gets it made beforehand, so that the recording folder
    // lands in the case's own.
    if (runningUnderWine() && fs::exists(caseDir / "after" / "Documents")) fs::create_directories(dir / "Documents");
    const CaseRegistry registry(caseDir, dir, withWorkFolder);

    std::vector<std::string> args;
    {
        std::ifstream in(caseDir / "args");
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            args.push_back(withWorkFolder(line, dir));
        }
    }

    const ProgramRun run = runProgram(args);

    const std::string outputText =
        replaceAll(replaceAll(readFile(caseDir / "stdout.txt"), "\r\n", "\n"), "@NO_SUCH_FOLDER@", NoSuchFolder);
    EXPECT_EQ(run.output, consoleText(withWorkFolder(outputText, dir)));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, std::stoi(readFile(caseDir / "exit-code")));
    registry.expectAsAfter();

    // Folders the program creates (the recording folder) show as a marker file.
    std::set<std::string> expectedFiles = filesBelow(caseDir / "after");
    for (const std::string& name : registry.notFiles()) expectedFiles.erase(name);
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
        EXPECT_EQ(readFile(dir / name), withWorkFolder(readFile(caseDir / "after" / name), dir));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& caseInfo) {
                             std::string name = caseInfo.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EndToEnd);

// ---------------------------------------------------------------------------
// The harness's own pieces.

TEST(EndToEndHarness, WorkFolderPathsUseThePlatformSeparator)
{
    const fs::path dir = fs::path("base") / "w";
    std::string folder = dir.string();
    std::replace(folder.begin(), folder.end(), '/', platform::pathSeparator());
    const std::string s(1, platform::pathSeparator());
    EXPECT_EQ(withWorkFolder("@DIR@/new", dir), folder + s + "new");
    EXPECT_EQ(withWorkFolder("file '@DIR@/a/b.ini'! Maybe/not\r\nx=@DIR@/c d/e\n", dir),
              "file '" + folder + s + "a" + s + "b.ini'! Maybe/not\r\nx=" + folder + s + "c d/e\n");
    EXPECT_EQ(withWorkFolder("no folder/here", dir), "no folder/here");
}

TEST(EndToEndHarness, RegFileReaderReadsEveryForm)
{
    const RegContents contents = readRegFile(
        "REGEDIT4\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE]\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Vendor\\App]\r\n"
        "\"Text\"=\"a\\\\b\\\"c\"\r\n"
        "\"empty\"=hex(1):\r\n"
        "\"lines\"=hex(1):61,0d,\\\r\n"
        "  0a,62\r\n"
        "\"count\"=dword:0000002a\r\n"
        "\"blob\"=hex:ff,00\r\n"
        "@=\"default\"\r\n");
    EXPECT_EQ(regAsText(contents),
              "[SOFTWARE]\n"
              "[SOFTWARE\\VENDOR\\APP]\n"
              "@ type 1: \"default\\x00\"\n"
              "\"BLOB\" type 3: \"\\xff\\x00\"\n"
              "\"COUNT\" type 4: \"*\\x00\\x00\\x00\"\n"
              "\"EMPTY\" type 1: \"\"\n"
              "\"LINES\" type 1: \"a\\x0d\\x0ab\"\n"
              "\"TEXT\" type 1: \"a\\x5cb\"c\\x00\"\n");
    ASSERT_EQ(contents.count("SOFTWARE\\VENDOR\\APP"), 1u);
    EXPECT_EQ(contents.at("SOFTWARE\\VENDOR\\APP").path, "SOFTWARE\\Vendor\\App");
    EXPECT_EQ(regTopKey("SOFTWARE\\Vendor\\App"), "SOFTWARE\\Vendor");
    EXPECT_EQ(regTopKey("SOFTWARE"), "");
    EXPECT_EQ(regBelow(contents, "software\\vendor").size(), 1u);
    EXPECT_TRUE(regBelow(contents, "SOFTWARE\\Vend").empty());
    const RegContents complete = withParentKeys(contents);
    EXPECT_EQ(complete.size(), 3u);
    ASSERT_EQ(complete.count("SOFTWARE\\VENDOR"), 1u);
    EXPECT_EQ(complete.at("SOFTWARE\\VENDOR").path, "SOFTWARE\\Vendor");
    EXPECT_TRUE(complete.at("SOFTWARE\\VENDOR").values.empty());
    EXPECT_THROW(readRegFile("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n"), std::runtime_error);
    EXPECT_THROW(readRegFile("REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"v\"=\"open\r\n"), std::runtime_error);
}

}  // namespace
}  // namespace gembroke::test
