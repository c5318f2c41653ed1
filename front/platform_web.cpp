// platform_web.cpp: a browser page (Emscripten), where the browser owns the loop and the page
// shows what the program has to say.
#include "front/platform.h"

#include <SDL.h>
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

// Defined by the page's script library (web/page_library.js): puts the line on the page, where
// the player sees it, in place of the game.
extern "C" void keyfall_page_show_failure(const char* line);
// Also the page's: the size in device pixels of the game's place on the page, the box the
// browser gives the canvas, which the page fits to the browser's window.
extern "C" void keyfall_page_pixel_size(int* width, int* height);

namespace {

// What run_frames gives main to return while the browser runs the frames: the desktop's status
// for a game under way. A page has no exit status and its onExit does not read it.
constexpr int running_status = 0;

// The session the browser's frames work on. run_program's own session lives in a stack frame
// that is gone once the browser has the loop, so the frames keep a copy of the record here.
front_session browser_session{};

// One browser frame. The browser calls it at its display's rate, far below the desktop's frame
// rate (docs/performance.md), and not while the page is hidden, so the steps still due are made
// after each frame to keep the letters on their clock.
void run_browser_frame(void* session) {
    front_session& running = *static_cast<front_session*>(session);
    const frame_outcome outcome = run_frame(running);
    if (outcome == frame_outcome::presented) {
        const std::uint64_t now_ticks = SDL_GetTicks64();
        // Each call makes at most one step of each kind. However long the pause, this stops after
        // some end_limit fall steps, once the front letter has passed the bottom.
        while (step_due(running.game, now_ticks)) {
            advance_clock(running.game, now_ticks);
        }
        return;
    }
    emscripten_cancel_main_loop();
    // Ending the runtime calls the page's onExit, which shows the end and offers a new game
    // unless a failure is on the page already.
    emscripten_force_exit(end_program(running));
}

} // namespace

void choose_present_path() {
    // Nothing to choose: SDL 2.26 always copies the window surface into the canvas's 2D context
    // in a browser, with no GL texture path to switch off.
}

Uint32 window_flags() {
    // Without SDL_WINDOW_ALLOW_HIGHDPI SDL 2.26 takes the window's units for the canvas's own
    // pixels (its pixel ratio stays 1) and leaves the canvas's CSS size to the page, which sets
    // it: the window is made and resized in device pixels, and its surface has them all. With
    // the flag SDL would size the canvas in device pixels but the window's surface in CSS pixels,
    // to be stretched.
    return 0;
}

front_size window_units_on_display(int display_index) {
    // One display: the page's.
    static_cast<void>(display_index);
    front_size pixels{window_width, window_height};
    keyfall_page_pixel_size(&pixels.w, &pixels.h);
    return pixels;
}

void resize_window_to_place(SDL_Window* window) {
    // The page's place changes with the browser's window, its zoom and the screen's density, and
    // the browser tells a canvas none of it: before each frame the window takes the size the page
    // asks for now, so that the canvas's pixels stay the screen's own. SDL then makes the window's
    // surface afresh at that size, and keeps it while the size holds. The page is the one
    // display (window_units_on_display).
    size_window_for_display(window, 0);
}

bool is_folder_separator(char c) {
    return c == '/';
}

std::string native_path(const std::string& path) {
    return path;
}

void show_failure(const std::string& line) {
    // stderr reaches the browser's console, where a developer looks; the player sees the page.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    keyfall_page_show_failure(line.c_str());
}

int run_frames(front_session& session) {
    // The browser paints and delivers keys only between its tasks, so it runs the loop: one frame
    // per display refresh (0 frames per second asks for requestAnimationFrame; docs/performance.md
    // has the rates), and run_frames returns at once while the loop keeps the runtime alive.
    browser_session = session;
    emscripten_set_main_loop_arg(run_browser_frame, &browser_session, 0, 0);
    return running_status;
}
