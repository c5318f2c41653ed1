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

// The exit status of a game that ran: whether it ended on its own or the page was closed.
constexpr int ended_status = 0;

// The session the browser's frames work on. run_program's own session lives in a stack frame
// that is gone once the browser has the loop, so the frames keep a copy of the record here.
front_session browser_session{};

// One browser frame. The desktop runs frames as fast as it can, so a step it missed is made up
// within a few of its sub-millisecond frames. The browser calls at its display's rate, 60 times a
// second or fewer, and not at all while the page is hidden or its main thread busy, so frames
// alone would leave the letters behind their clock. So after each frame the steps still due are
// made, before the next frame draws them: the game's steps then keep up with its clock at any
// frame rate and after any pause, and keys still act on the letters drawn when they were pressed.
// However long the pause, the steps stop when the game ends: the front letter is never more than
// some 600 fall steps from the bottom. On the last frame the loop is cancelled and everything shut
// down before the runtime ends, which tells the page (its onExit) that the program is over.
void run_browser_frame(void* session) {
    front_session& running = *static_cast<front_session*>(session);
    if (run_frame(running) == frame_outcome::presented) {
        const std::uint64_t now_ticks = SDL_GetTicks64();
        // Each call makes at most one step of each kind, so a late frame leaves some due.
        while (step_due(running.game, now_ticks)) {
            advance_clock(running.game, now_ticks);
        }
        return;
    }
    emscripten_cancel_main_loop();
    shut_down(running);
    emscripten_force_exit(ended_status);
}

} // namespace

void choose_present_path() {
    // Nothing to choose: SDL 2.26 always copies the window surface into the canvas's 2D context
    // in a browser, with no GL texture path to switch off.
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
    // The house rule of no callbacks gives way here to the browser's: a page that kept its own
    // loop would never be drawn and would take no keys, since the browser paints and delivers
    // events only between the tasks it runs. So the browser calls one frame per display refresh
    // (requestAnimationFrame, with the 0 frames per second asked for here), and run_frames
    // returns at once. The frame rate is then the browser's; the game's deadlines, read from SDL's
    // tick count in each frame, keep its timing whatever that rate is. The runtime stays alive
    // while the loop is set, and the last frame ends it with its own status.
    browser_session = session;
    emscripten_set_main_loop_arg(run_browser_frame, &browser_session, 0, 0);
    return ended_status;
}
