// The inputs the regression tests replay through a fuzz target's check: the
// target's seeds (fuzz/corpus/<target>/) and every input that once made it
// fail (tests/fixtures/fuzz-regressions/<target>/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gembroke::test {

struct FuzzInput {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// Sorted by path; empty when neither folder holds a file.
std::vector<FuzzInput> fuzzReplayInputs(const std::string& target);

}  // namespace gembroke::test
