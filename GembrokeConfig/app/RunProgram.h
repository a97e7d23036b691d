// The program driver: picks the converter for the versions asked for, runs
// it and reports the result.
#pragma once

namespace gembroke {

// The result code the program prints and exits with.
enum class ResultCode : int {
    Converted = 0,        // the conversion asked for was done
    DefaultPassDone = 1,  // an unsupported pair: the default 2.2 pass was done instead
    Failed = 2,           // an ERROR line says why; the configuration is as it was
};

// The whole program, from the arguments (the program name included) to the
// "Result Code:" line.
ResultCode runProgram(int argc, const char* const* argv);

}  // namespace gembroke
