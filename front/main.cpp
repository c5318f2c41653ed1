// main.cpp: the program's entry point; it takes no arguments and reads no environment.
#include "front/loop.h"

// The arguments are never read, but SDL's entry point on Windows (SDL2main) calls main with them.
int main(int /*argc*/, char* /*argv*/[]) {
    return run_program();
}
