// The POSIX file and folder functions where they go beyond Windows' promises:
// permission bits, failed copies, the XDG documents folder, and what root
// gives away.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "platform/posix/FileOwnership.h"
#include "support/MachineConditions.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFiles, CopyOfAReadOnlyFileKeepsItsPermissions)
{
    TempDir dir;
    writeFile(dir / "source", "bytes");
    ASSERT_EQ(::chmod((dir / "source").c_str(), 0444), 0);
    ASSERT_TRUE(platform::copyFileNoOverwrite((dir / "source").c_str(), (dir / "copy").c_str()));
    EXPECT_EQ(permissionsOf(dir / "copy"), 0444u);
    EXPECT_EQ(readFile(dir / "copy"), "bytes");
}

TEST(PlatformFiles, FailedCopyLeavesNoPartialFile)
{
    TempDir dir;
    writeFile(dir / "source", std::string(200000, 'x'));
    bool copied = true;
    {
        const FileSizeLimit limit(100000);
        copied = platform::copyFileNoOverwrite((dir / "source").c_str(), (dir / "copy").c_str());
    }
    EXPECT_FALSE(copied);
    EXPECT_FALSE(fs::exists(dir / "copy"));
}

TEST(PlatformFiles, DocumentsFolderIsCreatedWhenMissing)
{
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directory(home);
    ScopedVariable homeVariable("HOME", home.c_str());
    {
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", nullptr);
        EXPECT_EQ(platform::documentsFolder(), (home / "Documents").string());
        EXPECT_TRUE(fs::is_directory(home / "Documents"));
        EXPECT_EQ(platform::documentsFolder(), (home / "Documents").string()) << "an existing folder";
    }
    {
        const fs::path documents = dir / "xdg" / "Dokumente";
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", (documents.string() + "/").c_str());
        EXPECT_EQ(platform::documentsFolder(), documents.string());
        EXPECT_TRUE(fs::is_directory(documents));
    }
    {
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", nullptr);
        ScopedVariable missingHome("HOME", (dir / "gone").c_str());
        EXPECT_EQ(platform::documentsFolder(), "") << "a missing home is not created";
        EXPECT_FALSE(fs::exists(dir / "gone"));
    }
    {
        writeFile(dir / "file", "");
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", (dir / "file").c_str());
        EXPECT_EQ(platform::documentsFolder(), "") << "a file in the way";
    }
}

// Root hands a folder it made in a user's folder to that user by the open
// folder, not by its name: between the mkdir and the hand-over the user may
// have put something else at the name, and that must stay whose it was.
TEST(PlatformFiles, RootGivesOnlyAFolderItMadeToTheFolderOwner)
{
    if (!runningAsRoot()) GTEST_SKIP() << "only root gives what it makes to another user";
    TempDir dir;
    const fs::path users = dir / "users";
    fs::create_directory(users);
    giveToNobody(users);
    fs::create_directory(users / "made");
    writeFile(dir / "roots-file", "root's");
    fs::create_hard_link(dir / "roots-file", users / "hard-link");
    fs::create_directory(dir / "roots-folder");
    fs::create_directory_symlink(dir / "roots-folder", users / "link");

    for (const char* name : {"made", "hard-link", "link"}) {
        platform::posix::giveToFolderOwner((users / name).string());
    }
    expectOwner(users / "made", Nobody, NoGroup);
    expectOwner(dir / "roots-file", 0, 0);
    expectOwner(dir / "roots-folder", 0, 0);
}

}  // namespace
}  // namespace gembroke::test
