/*
 * Hands each fuzzer input to checkIniWrite, without a scratch path, and its result to
 * stopOnFinding.
 */
#include "FuzzTarget.h"
#include "PlatformFuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gembroke::fuzz::stopOnFinding(gembroke::fuzz::checkIniWrite(gembroke::fuzz::Bytes(data, size)));
    return 0;
}
