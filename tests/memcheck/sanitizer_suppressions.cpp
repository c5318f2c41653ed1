// sanitizer_suppressions.cpp: linked into every program of the sanitizer build, so that the
// suppressions hold however the program is started, also by tests that clear its environment.
// LeakSanitizer looks both functions up by their fixed names.

// Returns LeakSanitizer's options: a used suppression is not reported, since tests read the
// program's error output.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

// Returns LeakSanitizer's suppressions. SDL's video start-up on X11 connects to the D-Bus session
// bus (screensaver inhibition, input methods), and libdbus loses a read buffer of its own when no
// session bus answers, as on a bare X server; SDL offers no call that frees it. valgrind's
// keyfall.supp excuses the same block.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
