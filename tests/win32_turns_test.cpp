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
#include "platform/Platform.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Leftovers.h"
#include "platform/win32/Win32LinkRule.h"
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
    // A mutex of this user whose one entry refuses this user everything.
    const Sid user = runningUser();
    ASSERT_FALSE(user.empty());
    SECURITY_DESCRIPTOR refusing;
    std::vector<unsigned char> refusal(sizeof(ACL) + sizeof(ACCESS_DENIED_ACE) + user.size());
    auto* refusalAcl = reinterpret_cast<ACL*>(refusal.data());
    ASSERT_TRUE(InitializeSecurityDescriptor(&refusing, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(InitializeAcl(refusalAcl, static_cast<DWORD>(refusal.size()), ACL_REVISION));
    ASSERT_TRUE(AddAccessDeniedAce(refusalAcl, ACL_REVISION, GENERIC_ALL | STANDARD_RIGHTS_ALL | SPECIFIC_RIGHTS_ALL,
                                   const_cast<unsigned char*>(user.data())));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&refusing, TRUE, refusalAcl, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&refusing, const_cast<unsigned char*>(user.data()), FALSE));
    SECURITY_ATTRIBUTES refusingAttributes{sizeof refusingAttributes, &refusing, FALSE};
    // A mutex that anyone may use, owned by the Administrators group (which
    // an account may name as owner only when it belongs to that group, as
    // Wine's user does).
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD administratorsSize = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize));
    SECURITY_DESCRIPTOR open;
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
    SECURITY_ATTRIBUTES openAttributes{sizeof openAttributes, &open, FALSE};
    const std::vector<Squatter> squatters = {
        {"an event", [&] { return CreateEventA(nullptr, TRUE, FALSE, name.c_str()); },
         "its lock's name is taken by an object that is not a mutex"},
        {"a mutex nobody may wait on", [&] { return CreateMutexA(&refusingAttributes, TRUE, name.c_str()); },
         "its lock's name is taken by another account's object (access denied)"},
        {"a mutex of another owner", [&] { return CreateMutexA(&openAttributes, TRUE, name.c_str()); },
         "its lock's name is taken by a mutex of another account"},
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

std::set<std::string> temporaryFilesIn(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("gbk")) found.insert(name);
    }
    return found;
}

// A run killed in the middle of its save still held its turn: Windows hands
// the turn on (WAIT_ABANDONED) instead of letting it block the next run,
// which also clears the temporary file the dead one left.
TEST(RunTurns, AKilledRunNeitherBlocksTheNextNorLeavesItsTemporaryFileBehind)
{
    if (!test::FaultSeamAvailable) GTEST_SKIP() << "this build has no fault seam (GEMBROKE_FAULT_INJECTION)";
    TempDir work("gembroke-killed-");
    fs::create_directories(work / "old");
    fs::create_directories(work / "new");
    test::writeFile(work / "old" / "Gembroke.ini", test::readFile(Fixtures / "earlier-2.1.ini"));
    const test::DocumentsFolderOverride documents(work / "Documents");
    const std::vector<std::string> args = {
        "-inVersion",           "2.1", "-outVersion", "2.2", "-inPath", (work / "old").string(), "-outPath",
        (work / "new").string()};
    {
        const test::ScopedVariable write("GEMBROKE_FAULT_WRITE", "1");
        const test::ScopedVariable kill("GEMBROKE_FAULT_KILL", "1");
        ASSERT_EQ(test::runProgram(args).exitCode, 9);
    }
    ASSERT_EQ(temporaryFilesIn(work / "new").size(), 1u) << "the killed save left no temporary file to clear";

    const std::string target = (work / "new" / "Gembroke.ini").string();
    std::string error;
    std::vector<std::string> warnings;
    const ULONGLONG started = GetTickCount64();
    EXPECT_TRUE(files::claimForThisRun(std::vector<std::string>{target}, error, warnings)) << error;
    EXPECT_LT(GetTickCount64() - started, 5000u) << "it waited for the dead run";
    EXPECT_EQ(warnings, std::vector<std::string>{});
    files::releaseClaim(target);

    const test::ProgramRun rerun = test::runProgram(args);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
    EXPECT_EQ(temporaryFilesIn(work / "new"), std::set<std::string>{});
}

// ---------------------------------------------------------------------------
// Leftovers

TEST(Leftovers, OnlyOurTemporaryNamePatternCounts)
{
    struct Name {
        const char* name;
        bool ours;
    };
    for (const Name row :
         {Name{"gbk1.tmp", true}, Name{"gbkFFFF.tmp", true}, Name{"GBK1a2B.TMP", true}, Name{"gbk12345.tmp", false},
          Name{"gbk.tmp", false}, Name{"gbkxyz.tmp", false}, Name{"gbk12.tmp.txt", false}, Name{"xgbk1.tmp", false},
          Name{"gbk1.tmpx", false}, Name{"gbk1-.tmp", false}}) {
        EXPECT_EQ(isOurTemporaryName(row.name), row.ours) << row.name;
    }
}

// Only plain files with one name, open nowhere else, go: nothing of another
// program's or still in use.
TEST(Leftovers, OnlyPlainFilesOfOursThatNobodyHoldsGo)
{
    TempDir dir;
    for (const char* name : {"gbk1.tmp", "gbk2.tmp", "gbk3.tmp", "gbkz.tmp", "gbk12345.tmp"}) {
        test::writeFile(dir / name, "[setting]\r\n");
    }
    fs::create_hard_link(dir / "gbk3.tmp", dir / "second name of gbk3");
    fs::create_directories(dir / "gbk4.tmp");
    const FileHandle held(orNull(CreateFileA((dir / "gbk2.tmp").string().c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr)));
    ASSERT_NE(held, nullptr);

    removeLeftovers(dir.path().string());

    EXPECT_EQ(temporaryFilesIn(dir.path()),
              (std::set<std::string>{"gbk2.tmp", "gbk3.tmp", "gbk4.tmp", "gbk12345.tmp", "gbkz.tmp"}));
}

// ---------------------------------------------------------------------------
// Links

const Sid User = {1, 1, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0};
const Sid Other = {1, 1, 0, 0, 0, 0, 0, 5, 0x21, 0, 0, 0};
const Sid Third = {1, 1, 0, 0, 0, 0, 0, 5, 0x22, 0, 0, 0};

TEST(LinkRule, FollowsALinkOnlyWhenItsOwnerIsTheUserOrOwnsWhereItLeads)
{
    struct Row {
        const char* what;
        LinkFacts facts;
        LinkVerdict verdict;
    };
    const std::vector<Row> rows = {
        {"a plain file, whoever owns it", {false, Other, User, Other}, LinkVerdict::NotALink},
        {"the user's own link to another's file", {true, User, User, Other}, LinkVerdict::Follow},
        {"the user's own link to nothing", {true, User, User, {}}, LinkVerdict::Follow},
        {"another's link to that account's own file", {true, Other, User, Other}, LinkVerdict::Follow},
        {"another's link to the user's file", {true, Other, User, User}, LinkVerdict::Refuse},
        {"another's link to a third account's file", {true, Other, User, Third}, LinkVerdict::Refuse},
        {"another's link to nothing", {true, Other, User, {}}, LinkVerdict::Refuse},
        {"a link whose owner the system will not name", {true, {}, User, {}}, LinkVerdict::Refuse},
        {"the same, where the user's account is unknown too", {true, {}, {}, User}, LinkVerdict::Refuse},
    };
    for (const Row& row : rows) EXPECT_EQ(judgeLink(row.facts), row.verdict) << row.what;
}

// What the table is fed from: a plain file or nothing is no link, and its
// path is used as it is.
TEST(LinkRule, APlainFileOrNothingIsUsedAsNamed)
{
    TempDir dir;
    test::writeFile(dir / "plain.ini", "x");
    for (const std::string& path : {(dir / "plain.ini").string(), (dir / "absent.ini").string()}) {
        std::string followed;
        std::string error;
        EXPECT_TRUE(followLink(path, followed, error)) << error;
        EXPECT_EQ(followed, path);
    }
}

// ---------------------------------------------------------------------------
// Backups

// An existing backup stands for the configuration only when nobody else can
// change it after the target is replaced: one name, no link, not a folder.
TEST(Backups, AnExistingFileCountsAsTheBackupOnlyWhenItIsAPlainFileWithOneName)
{
    TempDir dir;
    const std::string target = (dir / "Gembroke.ini").string();
    test::writeFile(target, "[setting]\r\nnChannel=16\r\n");
    test::writeFile(dir / "plain copy.ini", "[setting]\r\nnChannel=16\r\n");
    test::writeFile(dir / "other bytes.ini", "[setting]\r\nnChannel=15\r\n");
    test::writeFile(dir / "elsewhere.ini", "[setting]\r\nnChannel=16\r\n");
    fs::create_hard_link(dir / "elsewhere.ini", dir / "second name.ini");
    fs::create_directories(dir / "a folder.ini");
    struct Row {
        const char* name;
        bool counts;
    };
    for (const Row row : {Row{"plain copy.ini", true}, Row{"other bytes.ini", false}, Row{"second name.ini", false},
                          Row{"a folder.ini", false}, Row{"absent.ini", false}}) {
        EXPECT_EQ(isCopyOf((dir / row.name).string().c_str(), target.c_str()), row.counts) << row.name;
    }
}

}  // namespace
}  // namespace gembroke::platform::win32
