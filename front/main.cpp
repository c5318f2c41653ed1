// main.cpp: the program's entry point. It reads no arguments and no environment variable itself;
// SDL reads its own (such as SDL_VIDEODRIVER).
#include "front/loop.h"

// The arguments are never read, but SDL's entry point on Windows (SDL2main) calls main with them.
int main(int /*argc*/, char* /*argv*/[]) {
    return run_program();
}
