// Replays the seeds of the portable fuzz targets, and every input that once
// made one of them fail, through the same check the target runs: a fault that
// a fuzzer found once is caught again by the plain test suite.
#include <gtest/gtest.h>

#include <string>

#include "../fuzz/FuzzChecks.h"
#include "support/FuzzReplay.h"

namespace gembroke {
namespace {

struct ReplayCase {
    const char* target;
    fuzz::Finding (*check)(fuzz::Bytes);
};

class FuzzRegression : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(FuzzRegression, EverySeedAndKeptInputPassesTheCheck)
{
    test::expectEveryInputPasses(GetParam().target, GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression,
                         ::testing::Values(ReplayCase{"base64", fuzz::checkBase64},
                                           ReplayCase{"version", fuzz::checkVersion},
                                           ReplayCase{"number_list", fuzz::checkNumberList},
                                           ReplayCase{"motion_regions", fuzz::checkMotionRegions}),
                         [](const ::testing::TestParamInfo<ReplayCase>& target) {
                             return std::string(target.param.target);
                         });

}  // namespace
}  // namespace gembroke
