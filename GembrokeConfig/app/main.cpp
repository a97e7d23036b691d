/*
 * Prepares the report output, runs the program and returns its result code.
 */
#include "app/RunProgram.h"
#include "platform/Platform.h"

int main(int argc, char* argv[])
{
    gembroke::platform::prepareReportOutput();
    return static_cast<int>(gembroke::runProgram(argc, argv));
}
