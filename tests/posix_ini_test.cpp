// How the POSIX file access under the INI engine saves: permissions, links,
// and failed saves that leave the old file and no temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;
using platform::profileFlush;
using platform::profileReadString;
using platform::profileWriteString;

// Sorts the names because directory iteration has no fixed order, so callers can compare with a
// literal list. Names that begin with a dot are listed too, so a temporary file left behind would
// show up as an extra entry.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProfileSaving, NewFileIsPrivateAndExistingFileKeepsItsPermissions)
{
    TempDir dir;
    const fs::path created = dir / "new.ini";
    const fs::path existing = dir / "shared.ini";
    writeFile(existing, "[a]\r\nk=1\r\n");
    // 0640 differs from the 0600 expected of a new file, so a save that gave the existing file the
    // new-file mode would fail the check below.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);

    ASSERT_TRUE(profileWriteString("a", "k", "2", created.c_str()));
    ASSERT_TRUE(profileWriteString("a", "k", "2", existing.c_str()));
    // One flush has to save both files, as both changes are still pending here.
    ASSERT_TRUE(profileFlush());

    EXPECT_EQ(permissionsOf(created), 0600u);
    EXPECT_EQ(permissionsOf(existing), 0640u);
    EXPECT_EQ(readFile(existing), "[a]\r\nk=2\r\n");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"new.ini", "shared.ini"}));
}

TEST(ProfileSaving, WritesThroughASymbolicLink)
{
    TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "Gembroke.ini";
    const fs::path link = dir / "Gembroke.ini";
    writeFile(target, "[a]\nk=1\n");
    fs::create_symlink(target, link);

    ASSERT_TRUE(profileWriteString("a", "k", "2", link.c_str()));
    ASSERT_TRUE(profileFlush());

    // Renaming a new file over the link's own path would leave a regular file here and the old
    // bytes in the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "[a]\nk=2\n");
    EXPECT_EQ(filesIn(dir / "real"), std::vector<std::string>{"Gembroke.ini"});
}

TEST(ProfileSaving, UnchangedFileIsNotRewritten)
{
    TempDir dir;
    const fs::path file = dir / "same.ini";
    writeFile(file, "[a]\r\nk=1\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    char buffer[8];
    profileReadString("a", "k", "", buffer, sizeof buffer, file.c_str());
    ASSERT_TRUE(profileFlush());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A replacement written beside the old file and renamed over it would have another inode
    // number, since both exist at once.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// What every failed save must look like: false, the old bytes in place, no
// temporary file left; the pending change is kept and goes out on the next
// flush once the cause is gone.
void expectFailedFlushChangesNothing(const fs::path& folder, const fs::path& file, const std::string& before)
{
    EXPECT_FALSE(profileFlush());
    EXPECT_EQ(readFile(file), before);
    // Expects the file to be alone in its folder, so callers must put nothing else there.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{file.filename().string()});
}

TEST(ProfileSaving, FailedFlushIntoReadOnlyFolderLeavesTheFileAlone)
{
    if (!PermissionsBindRoot().binding()) GTEST_SKIP() << "root here writes into read-only folders whatever their mode";
    TempDir dir;
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path file = folder / "Gembroke.ini";
    const std::string before = "[a]\r\nk=1\r\n; keep\r\n";
    writeFile(file, before);

    ASSERT_TRUE(profileWriteString("a", "k", "2", file.c_str()));
    // Locked only after the change is pending, so that the flush is what fails: without the write
    // bit no file can be created or renamed in the folder.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    {
        const PermissionsBindRoot bound;
        expectFailedFlushChangesNothing(folder, file, before);
    }

    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // No second write comes before this flush, so the new value can only come from the change kept
    // through the failure.
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file), "[a]\r\nk=2\r\n; keep\r\n");
}

TEST(ProfileSaving, FailedWriteLeavesTheFileAlone)
{
    TempDir dir;
    const fs::path file = dir / "Gembroke.ini";
    const std::string before = "[a]\r\nk=1\r\n";
    writeFile(file, before);
    // The new content is 109 bytes (5 for the section line, 104 for the key line), over the limit
    // of 64 below, while the old content is only 10.
    ASSERT_TRUE(profileWriteString("a", "k", std::string(100, 'x').c_str(), file.c_str()));
    {
        FileSizeLimit limit(64);
        expectFailedFlushChangesNothing(dir.path(), file, before);
    }
    ASSERT_TRUE(profileFlush());
    EXPECT_EQ(readFile(file), "[a]\r\nk=" + std::string(100, 'x') + "\r\n");
}

}  // namespace
}  // namespace gembroke::test
