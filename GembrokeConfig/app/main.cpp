#include "app/ProgramOptions.h"

int main(int argc, char* argv[])
{
    return gembroke::runProgram(argc, argv);
}
