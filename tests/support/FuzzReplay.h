// The inputs the regression tests replay through a fuzz target's check: the
// target's seeds (fuzz/corpus/<target>/) and every input that once made it
// fail (tests/fixtures/fuzz-regressions/<target>/).
#pragma once

#include <gtest/gtest.h>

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

// Runs every input of the target through `check` (a fuzz target's check,
// returning an empty optional when the input passes); a target without inputs
// fails, so a misplaced corpus cannot pass unseen.
template <class Check>
void expectEveryInputPasses(const std::string& target, Check check)
{
    const auto inputs = fuzzReplayInputs(target);
    ASSERT_FALSE(inputs.empty()) << "no seeds for the fuzz target " << target;
    for (const FuzzInput& input : inputs) {
        SCOPED_TRACE(input.path.string());
        const auto finding = check(input.bytes);
        EXPECT_FALSE(finding.has_value()) << finding.value_or("");
    }
}

}  // namespace gembroke::test
