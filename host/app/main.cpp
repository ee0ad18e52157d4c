// hostwork: the reference host program.
#include "program.h"

int main(int argc, char** argv) { return hostwork::runProgram(argc, argv); }
