#include <unistd.h>

#include <string>

#include "FuzzTarget.h"
#include "PlatformFuzzChecks.h"

namespace {

// The profile functions read files, so every input is written once to a file
// in memory-backed /dev/shm (or the folder GEMBROKE_FUZZ_SCRATCH names).
const std::string& scratchFile()
{
    static const std::string path = [] {
        const char* folder = std::getenv("GEMBROKE_FUZZ_SCRATCH");
        return std::string(folder != nullptr ? folder : "/dev/shm") + "/gembroke-fuzz-ini-" +
               std::to_string(::getpid()) + ".ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gembroke::fuzz::stopOnFinding(gembroke::fuzz::checkIniRead(gembroke::fuzz::Bytes(data, size), scratchFile()));
    return 0;
}
