// sanitizer_suppressions.cpp: linked into every program of the sanitizer build, so that the
// suppressions hold however the program is started, also by tests that clear its environment.
// LeakSanitizer looks both functions up by their fixed names.

// Returns LeakSanitizer's options: a used suppression is not reported, since tests read the
// program's error output.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

// Returns LeakSanitizer's suppressions: blocks that libraries beneath SDL allocate and never free,
// matched by the library's name, each for the reason given. A leak whose stack names none of them
// (the program's own, or SDL's on the program's behalf) is reported. valgrind's keyfall.supp
// excuses the same blocks.
// - libdbus: SDL_Init(VIDEO) connects to the D-Bus session bus (screensaver inhibition, input
//   methods), and libdbus loses a read buffer of its own when no session bus answers, as on a bare
//   X server; SDL offers no call that frees it.
// - libdecor and its cairo plugin: SDL 2.26's Wayland_DestroyWindow frees its window but never
//   calls libdecor_frame_unref, so the frame that draws the title bar (libdecor_decorate's, with
//   its title and app id, and the plugin's part of it) stays allocated until exit.
// - fontconfig: the cairo plugin draws the title through pango, whose fontconfig set-up stays
//   loaded for the process's life; nothing calls FcFini.
// - Mesa (native Wayland, where SDL presents through EGL): libglapi copies the name of every GL
//   function looked up into a table it never frees, and Mesa's EGL keeps each display in a list
//   that it frees only at exit, after SDL has already unloaded it; its software GL driver
//   (swrast_dri.so) now and then loses a small block it allocates while preparing a draw.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libdecor-0.so\n"
           "leak:libdecor-cairo.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglapi.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:swrast_dri.so\n";
}

// Keeps every library loaded until exit, in place of the C library's dlclose: SDL, libdecor and
// Mesa unload what they loaded before the program ends, and LeakSanitizer then names the library
// of a leak in it "<unknown module>", which the names above could not match.
// NOLINTNEXTLINE(readability-non-const-parameter)
extern "C" int dlclose(void* /*handle*/) {
    return 0;
}
