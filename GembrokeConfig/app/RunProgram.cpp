/*
 * Runs one conversion from the arguments to the result code. The options are parsed first, the
 * version pair then selects a converter, the paths are resolved for it, and run() does the work.
 * The result starts as Converted, becomes DefaultPassDone for an unsupported pair, and either is
 * replaced by Failed when run() returns false or memory runs out.
 */
#include "app/RunProgram.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "app/ProgramOptions.h"
#include "conversion/ConverterWrapper.h"
#include "conversion/From20To22Converter.h"
#include "platform/Console.h"
#include "store/CallerTexts.h"

namespace gembroke {

ResultCode runProgram(int argc, const char* const* argv)
{
    ProgramOptions options;
    parseCommandLine(options, argc, argv);

    constexpr FormatVersion v20{.minor = 0, .major = 2};
    constexpr FormatVersion v21{.minor = 1, .major = 2};
    constexpr FormatVersion v22{.minor = 2, .major = 2};
    std::unique_ptr<Converter> converter;
    ResultCode result = ResultCode::Converted;
    if (options.inVersion == v20 && options.outVersion == v22) {
        converter = std::make_unique<From20To22Converter>();
    } else if (options.inVersion == v21 && options.outVersion == v22) {
        converter = std::make_unique<From21To22Converter>();
    } else {
        // A missing version option leads here too, since its version stays 0.0 and neither
        // supported pair contains that.
        printOut(callerText::UnsupportedPair, options.inVersion.major, options.inVersion.minor,
                 options.outVersion.major, options.outVersion.minor);
        converter = std::make_unique<DefaultConverter>();
        result = ResultCode::DefaultPassDone;
    }

    // Comes before run(), which works on what is resolved here; without a path argument the
    // converter runs as it was constructed.
    if (options.inPath) resolveConfigPath(options.inPath->c_str(), *converter, Converter::PathKind::Input);
    if (options.outPath) resolveConfigPath(options.outPath->c_str(), *converter, Converter::PathKind::Output);

    try {
        if (!converter->run()) result = ResultCode::Failed;
    } catch (const std::bad_alloc&) {
        // Nothing is on the disk before the save has everything in memory,
        // so a run stopped here has changed nothing (but a backup).
        const std::string location = converter->currentLocation();
        // The location had to be copied out first, because the converter no longer exists after
        // this line.
        converter.reset();  // gives the memory back for the lines below
        printOut("ERROR: Not enough memory to convert '%s'\n", printable(location).c_str());
        result = ResultCode::Failed;
    }
    // Does nothing after the out-of-memory path, where the pointer is already null.
    converter.reset();

    printOut(callerText::ResultCodeLine, static_cast<int>(result));
    std::fflush(stdout);
    return result;
}

}  // namespace gembroke
