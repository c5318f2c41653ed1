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

namespace {

// What run_frames gives main to return, and the last frame the runtime to end with. A page has no
// exit status and its onExit does not read the value, so a game that ran passes the desktop's 0.
constexpr int ended_status = 0;

// The session the browser's frames work on. run_program's own session lives in a stack frame
// that is gone once the browser has the loop, so the frames keep a copy of the record here.
front_session browser_session{};

// One browser frame. The browser calls it at its display's rate, far below the desktop's frame
// rate (docs/performance.md), and not while the page is hidden, so the steps still due are made
// after each frame to keep the letters on their clock.
void run_browser_frame(void* session) {
    front_session& running = *static_cast<front_session*>(session);
    if (run_frame(running) == frame_outcome::presented) {
        const std::uint64_t now_ticks = SDL_GetTicks64();
        // Each call makes at most one step of each kind. However long the pause, this stops after
        // some end_limit fall steps, once the front letter has passed the bottom.
        while (step_due(running.game, now_ticks)) {
            advance_clock(running.game, now_ticks);
        }
        return;
    }
    emscripten_cancel_main_loop();
    shut_down(running);
    // Ending the runtime calls the page's onExit, which shows the end and offers a new game.
    emscripten_force_exit(ended_status);
}

} // namespace

void prepare_video() {
    // Nothing to set before SDL starts in a browser.
}

void choose_present_path() {
    // Nothing to choose: SDL 2.26 always copies the window surface into the canvas's 2D context
    // in a browser, with no GL texture path to switch off.
}

Uint32 window_flags() {
    return 0;
}

front_size window_units_on_display(int display_index) {
    static_cast<void>(display_index);
    return front_size{window_width, window_height};
}

front_size window_pixels(SDL_Window* window) {
    // The canvas's backing store is the window's size in CSS pixels for now: scale 1.
    front_size pixels{0, 0};
    SDL_GetWindowSize(window, &pixels.w, &pixels.h);
    return pixels;
}

bool window_surface_has_pixels() {
    return true;
}

bool is_folder_separator(char c) {
    return c == '/';
}

std::string native_path(const std::string& path) {
    return path;
}

void show_start_up_failure(const std::string& line) {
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
    return ended_status;
}
