/*
 * Hands each fuzzer input to checkBase64 and its result to stopOnFinding.
 */
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gembroke::fuzz::stopOnFinding(gembroke::fuzz::checkBase64(gembroke::fuzz::Bytes(data, size)));
    return 0;
}
