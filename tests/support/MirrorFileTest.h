// Tests of the POSIX registry mirror, each with a mirror file of its own
// (the Windows build reads the real registry).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

#ifndef _WIN32
namespace gembroke::test {

// Every test starts with no mirror file at a private path (GEMBROKE_REGISTRY
// names it) and ends by forgetting the hive, so that no test sees another's
// keys.
class MirrorFileTest : public ::testing::Test {
protected:
    MirrorFileTest();
    ~MirrorFileTest() override;

    // Writes the mirror file; the next registry call loads it, as a new
    // process would.
    void loadMirror(const std::string& text) const;

    TempDir dir_;
    std::filesystem::path hivePath_;
    ScopedVariable variable_;
};

}  // namespace gembroke::test
#endif
