// The file and folder functions of the platform layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "support/TestSupport.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace gembroke::test {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFiles, OpensForReadingOnlyFiles)
{
    TempDir dir;
    writeFile(dir / "file.ini", "x");
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(platform::fileOpensForReading((dir / "file.ini").string().c_str()));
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
    EXPECT_FALSE(platform::createFolder(folder.c_str())) << "an existing folder";
    EXPECT_FALSE(platform::createFolder((dir / "a" / "b").string().c_str())) << "only the last folder is made";
    writeFile(dir / "file", "");
    EXPECT_TRUE(platform::pathExists((dir / "file").string().c_str()));
}

TEST(PlatformFiles, CopyRefusesAnExistingTarget)
{
    TempDir dir;
    writeFile(dir / "source", "new");
    writeFile(dir / "target", "old");
    EXPECT_FALSE(platform::copyFileNoOverwrite((dir / "source").string().c_str(), (dir / "target").string().c_str()));
    EXPECT_EQ(readFile(dir / "target"), "old");
    EXPECT_FALSE(platform::copyFileNoOverwrite((dir / "missing").string().c_str(), (dir / "copy").string().c_str()));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_TRUE(platform::copyFileNoOverwrite((dir / "source").string().c_str(), (dir / "copy").string().c_str()));
    EXPECT_EQ(readFile(dir / "copy"), "new");
}

#ifndef _WIN32

TEST(PlatformFiles, CopyOfAReadOnlyFileKeepsItsPermissions)
{
    TempDir dir;
    writeFile(dir / "source", "bytes");
    ASSERT_EQ(::chmod((dir / "source").c_str(), 0444), 0);
    ASSERT_TRUE(platform::copyFileNoOverwrite((dir / "source").c_str(), (dir / "copy").c_str()));
    struct stat status {};
    ASSERT_EQ(::stat((dir / "copy").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(readFile(dir / "copy"), "bytes");
}

// A file size limit makes write() fail part-way, for root as for anyone.
TEST(PlatformFiles, FailedCopyLeavesNoPartialFile)
{
    TempDir dir;
    writeFile(dir / "source", std::string(200000, 'x'));
    bool copied = true;
    {
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        copied = platform::copyFileNoOverwrite((dir / "source").c_str(), (dir / "copy").c_str());
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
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

#endif  // _WIN32

}  // namespace
}  // namespace gembroke::test
