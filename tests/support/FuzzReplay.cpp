/*
 * Collects the stored inputs of one fuzz target from two folders into a single sorted list and
 * loads each file whole into memory. The test template in the header walks that list and hands the
 * bytes to the target's check.
 */
#include "support/FuzzReplay.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace gembroke::test {

namespace {

namespace fs = std::filesystem;

// The seeds live next to the fuzz targets, in the project folder that also
// holds examples/.
fs::path seedFolder(const std::string& target)
{
    return fs::path(GEMBROKE_EXAMPLES_DIR).parent_path() / "fuzz" / "corpus" / target;
}

fs::path regressionFolder(const std::string& target)
{
    return fs::path(GEMBROKE_FIXTURES_DIR) / "fuzz-regressions" / target;
}

}  // namespace

std::vector<FuzzInput> fuzzReplayInputs(const std::string& target)
{
    std::vector<fs::path> paths;
    for (const fs::path& folder : {seedFolder(target), regressionFolder(target)}) {
        // A folder that cannot be opened yields an empty range instead of an exception, so a
        // target may have just one of the two.
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing)) {
            if (entry.is_regular_file()) paths.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting makes each run replay alike.
    std::sort(paths.begin(), paths.end());

    std::vector<FuzzInput> inputs;
    for (const fs::path& path : paths) {
        std::ifstream file(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        FuzzInput input{path, std::vector<std::uint8_t>(text.size())};
        std::transform(text.begin(), text.end(), input.bytes.begin(),
                       [](char c) { return static_cast<std::uint8_t>(c); });
        inputs.push_back(std::move(input));
    }
    return inputs;
}

}  // namespace gembroke::test
