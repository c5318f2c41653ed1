// main.cpp: the program's entry point; it takes no arguments and reads no environment.
#include "front/loop.h"

int main() {
    return run_program();
}
