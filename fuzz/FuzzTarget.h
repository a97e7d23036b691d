// The libFuzzer side of a check: a finding is printed and ends the run like a
// sanitizer report, so that libFuzzer keeps the input as a crash file.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "FuzzChecks.h"

namespace gembroke::fuzz {

inline void stopOnFinding(const Finding& finding)
{
    if (!finding) return;
    std::fprintf(stderr, "==gembroke-fuzz== FINDING: %s\n", finding->c_str());
    std::abort();
}

}  // namespace gembroke::fuzz
