#include "app/RunProgram.h"

int main(int argc, char* argv[]) { return static_cast<int>(gembroke::runProgram(argc, argv)); }
