// Every test run gets a private home: nothing a test does may touch the real
// home folder, documents folder or registry mirror of whoever runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

#ifndef _WIN32
#include "platform/posix/RunLock.h"
#endif

namespace {

class PrivateHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        root_ = gembroke::test::makeTempDir("gembroke-home-");
        gembroke::test::pointEnvironmentAt(root_);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

#ifndef _WIN32
// The turns a test's reads and saves took in this process end with the test,
// as a run's end with the run: the folders they name are gone, and a later
// test's new folder may get the same inode.
class TurnsEndWithTheTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { gembroke::platform::posix::endAllTurnsForTesting(); }
};

const auto* const listening = [] {
    auto* listener = new TurnsEndWithTheTest;
    ::testing::UnitTest::GetInstance()->listeners().Append(listener);
    return listener;
}();
#endif

}  // namespace
