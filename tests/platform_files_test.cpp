// The file and folder functions of the platform layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFiles, OpensForReadingOnlyFiles)
{
    TempDir dir;
    writeFile(dir / "file.ini", "x");
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(platform::fileOpensForReading((dir / "file.ini").string().c_str()));
    // On POSIX a plain open for reading succeeds on a directory too, so a folder needs its own
    // case beside the missing path.
    EXPECT_FALSE(platform::fileOpensForReading((dir / "folder").string().c_str()));
    EXPECT_FALSE(platform::fileOpensForReading((dir / "missing.ini").string().c_str()));
}

TEST(PlatformFiles, ExistsAndCreateFolder)
{
    TempDir dir;
    const std::string folder = (dir / "Recordings").string();
    EXPECT_FALSE(platform::pathExists(folder.c_str()));
    EXPECT_TRUE(platform::createFolder(folder.c_str()));
    EXPECT_TRUE(platform::pathExists(folder.c_str()));
    // The result means "made by this call", not "is there": a caller that only needs the folder
    // must not take false alone as a failure.
    EXPECT_FALSE(platform::createFolder(folder.c_str())) << "an existing folder";
    EXPECT_FALSE(platform::createFolder((dir / "a" / "b").string().c_str())) << "only the last folder is made";
    // An empty file is enough: pathExists answers for files as well as folders, whatever their
    // size.
    writeFile(dir / "file", "");
    EXPECT_TRUE(platform::pathExists((dir / "file").string().c_str()));
}

TEST(PlatformFiles, CopyRefusesAnExistingTarget)
{
    TempDir dir;
    // The two texts differ so that reading the target back shows whose bytes it holds.
    writeFile(dir / "source", "new");
    writeFile(dir / "target", "old");
    EXPECT_FALSE(platform::copyFileNoOverwrite((dir / "source").string().c_str(), (dir / "target").string().c_str()));
    EXPECT_EQ(readFile(dir / "target"), "old");
    EXPECT_FALSE(platform::copyFileNoOverwrite((dir / "missing").string().c_str(), (dir / "copy").string().c_str()));
    // A failed copy must leave no empty target behind; the copy below uses the same name and would
    // be refused.
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_TRUE(platform::copyFileNoOverwrite((dir / "source").string().c_str(), (dir / "copy").string().c_str()));
    EXPECT_EQ(readFile(dir / "copy"), "new");
}

}  // namespace
}  // namespace gembroke::test
