// Replays the seeds of the fuzz targets of the INI engine and the POSIX
// registry mirror, and every input that once made one of them fail, through
// the same check the target runs. POSIX only, as the mirror is.
#include <gtest/gtest.h>

#include <string>

#include "../fuzz/PlatformFuzzChecks.h"
#include "support/FuzzReplay.h"
#include "support/TestSupport.h"

namespace gembroke {
namespace {

struct ReplayCase {
    const char* target;
    fuzz::Finding (*check)(fuzz::Bytes);
};

// The INI reader check reads its input back from a file, here a private one.
fuzz::Finding checkIniReadInTempFolder(fuzz::Bytes input)
{
    static const test::TempDir folder("gembroke-fuzz-replay-");
    return fuzz::checkIniRead(input, (folder / "replay.ini").string());
}

class PosixFuzzRegression : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(PosixFuzzRegression, EverySeedAndKeptInputPassesTheCheck)
{
    test::expectEveryInputPasses(GetParam().target, GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(Targets, PosixFuzzRegression,
                         ::testing::Values(ReplayCase{"ini_read", checkIniReadInTempFolder},
                                           ReplayCase{"ini_write", fuzz::checkIniWrite},
                                           ReplayCase{"regedit", fuzz::checkRegedit}),
                         [](const ::testing::TestParamInfo<ReplayCase>& target) {
                             return std::string(target.param.target);
                         });

}  // namespace
}  // namespace gembroke
