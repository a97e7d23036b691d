// Every test run gets a private home: nothing a test does may touch the real
// home folder, documents folder or registry mirror of whoever runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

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

}  // namespace
