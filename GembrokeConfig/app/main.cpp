#include <cstdio>

#include "app/RunProgram.h"

int main(int argc, char* argv[])
{
    // Reports go out a line at a time (printOut flushes after each). Without
    // a buffer, which Windows' C library gives no console and no NUL, each
    // character would be a write of its own.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    return static_cast<int>(gembroke::runProgram(argc, argv));
}
