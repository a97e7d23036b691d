// The Windows back end's defences against other accounts and dead runs: the
// turns on configuration folders (named mutexes), the link rule, the
// clearing of killed saves' temporary files and the trust in an existing
// backup. Under Wine, links of the Unix file system look like plain files to
// a Windows program, so the link rule is pinned as a table of what the
// system could say.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32RunLock.h"
#include "platform/win32/Win32Security.h"
#include "support/TestSupport.h"

namespace gembroke::platform::win32 {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const fs::path Fixtures = fs::path(GEMBROKE_FIXTURES_DIR) / "robustness";

FolderIdentity identityOf(const std::string& path)
{
    FolderIdentity identity;
    EXPECT_TRUE(identityOfFolderOf(path, identity)) << path;
    return identity;
}

std::string upperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// ---------------------------------------------------------------------------
// Turns

// Case, short names, ".." and '/' all name one folder, so runs that spell it
// differently still take turns, and a run that names it twice never waits
// for itself.
TEST(RunTurns, EverySpellingOfAFolderMeetsOneLock)
{
    TempDir dir;
    fs::create_directories(dir / "configuration folder");
    fs::create_directories(dir / "other");
    const std::string folder = (dir / "configuration folder").string();
    char shortName[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameA(folder.c_str(), shortName, MAX_PATH), 0u);
    const FolderIdentity expected = identityOf(folder + "\\Gembroke.ini");

    for (const std::string& spelling : {upperCase(folder), (dir / "other").string() + "\\..\\configuration folder",
                                        std::string(shortName), test::replaceAll(folder, "\\", "/")}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(runLockName(identityOf(spelling + "\\Gembroke.ini")), runLockName(expected));
    }
    EXPECT_NE(runLockName(identityOf((dir / "other" / "Gembroke.ini").string())), runLockName(expected));
    FolderIdentity missing;
    EXPECT_FALSE(identityOfFolderOf((dir / "absent" / "Gembroke.ini").string(), missing));
}

// The mutex lets the running user alone near it: its one entry is theirs.
TEST(RunTurns, NoOtherAccountMayOpenTheLock)
{
    TempDir dir;
    const std::string file = (dir / "Gembroke.ini").string();
    std::string error;
    ASSERT_TRUE(files::claimForThisRun(file, error)) << error;
    const FileHandle mutex(OpenMutexA(READ_CONTROL, FALSE, runLockName(identityOf(file)).c_str()));
    ASSERT_NE(mutex, nullptr);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const Sid user = runningUser();
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(EqualSid(owner, const_cast<unsigned char*>(user.data())));
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1u);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), const_cast<unsigned char*>(user.data())));
    LocalFree(descriptor);
    files::releaseClaim(file);
}

// An object of another account, or of another kind, that took the lock's
// name first could hold every run up: the run goes on without the turn and
// says so once.
TEST(RunTurns, ASquattedNameIsNotWaitedFor)
{
    TempDir dir;
    const std::string file = (dir / "Gembroke.ini").string();
    const std::string name = runLockName(identityOf(file));
    const std::string warningStart = "Runs of this program on '" + dir.path().string() + "' cannot take turns: ";

    struct Squatter {
        const char* what;
        std::function<HANDLE()> make;
        const char* reason;
    };
    // A mutex whose one entry refuses everyone, its maker included.
    SECURITY_DESCRIPTOR refusing;
    ACL emptyAcl;
    ASSERT_TRUE(InitializeSecurityDescriptor(&refusing, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(InitializeAcl(&emptyAcl, sizeof emptyAcl, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&refusing, TRUE, &emptyAcl, FALSE));
    SECURITY_ATTRIBUTES refusingAttributes{sizeof refusingAttributes, &refusing, FALSE};
    const std::vector<Squatter> squatters = {
        {"an event", [&] { return CreateEventA(nullptr, TRUE, FALSE, name.c_str()); },
         "its lock's name is taken by an object that is not a mutex"},
        {"a mutex nobody may open", [&] { return CreateMutexA(&refusingAttributes, TRUE, name.c_str()); },
         "its lock's name is taken by another account's object (access denied)"},
    };
    for (const Squatter& squatter : squatters) {
        SCOPED_TRACE(squatter.what);
        const FileHandle squatting(squatter.make());
        ASSERT_NE(squatting, nullptr);
        std::string error;
        std::vector<std::string> warnings;
        const ULONGLONG started = GetTickCount64();
        EXPECT_TRUE(files::claimForThisRun(std::vector<std::string>{file}, error, warnings)) << error;
        EXPECT_LT(GetTickCount64() - started, 5000u) << "it waited";
        EXPECT_EQ(warnings,
                  std::vector<std::string>{warningStart + squatter.reason + "; going on without waiting for them"});
        EXPECT_FALSE(firstWriteUnderRunLock(file)) << "leftovers may be cleared only under a real turn";
        files::releaseClaim(file);
    }
}

// End to end: the warning comes before the conversion, which goes on.
TEST(RunTurns, ARunBesideASquattedNameWarnsAndConverts)
{
    TempDir work("gembroke-squat-");
    fs::create_directories(work / "old");
    fs::create_directories(work / "new");
    test::writeFile(work / "old" / "Gembroke.ini", test::readFile(Fixtures / "earlier-2.1.ini"));
    const std::string newFolder = (work / "new").string();
    const FileHandle squatting(
        CreateEventA(nullptr, TRUE, FALSE, runLockName(identityOf(newFolder + "\\Gembroke.ini")).c_str()));
    ASSERT_NE(squatting, nullptr);
    const test::DocumentsFolderOverride documents(work / "Documents");
    const test::ProgramRun run = test::runProgram(
        {"-inVersion", "2.1", "-outVersion", "2.2", "-inPath", (work / "old").string(), "-outPath", newFolder});
    EXPECT_EQ(run.output,
              test::consoleText("Version in:  2.1\nVersion out: 2.2\nWARNING: Runs of this program on '" + newFolder +
                                "' cannot take turns: its lock's name is taken by an object that is not "
                                "a mutex; going on without waiting for them\nWrote configuration file "
                                "to: " +
                                newFolder + "\\Gembroke.ini\nResult Code: 0\n"));
    EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace gembroke::platform::win32
