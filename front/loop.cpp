// loop.cpp: one thread runs unthrottled frames; all pacing comes from the game's deadlines.
#include "front/loop.h"

#include "front/font.h"
#include "front/frame.h"
#include "rules/random_source.h"

#include <cstdio>
#include <cstring>

namespace {

// True unless SDL fell back, on its own, to a driver that shows nothing: without a display SDL
// quietly picks its offscreen driver, and a game nobody can see must not run and report success.
// A driver asked for by name, as the tests do with the dummy driver, is taken as it is.
bool video_driver_shows_window() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked != nullptr && asked[0] != '\0') {
        return true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "dummy") != 0;
}

} // namespace

bool start_up(front_session& session) {
    session = front_session{};
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "keyfall: cannot start SDL: %s\n", SDL_GetError());
        return false;
    }
    if (!video_driver_shows_window()) {
        std::fprintf(
            stderr, "keyfall: cannot open the window: no display found (SDL chose its %s driver)\n",
            SDL_GetCurrentVideoDriver());
        return false;
    }
    // On X11 the window surface goes to the screen through the X server's own image path (a
    // shared-memory image, MIT-SHM, on a local display), not through an OpenGL texture. Without a
    // GPU, SDL's texture path runs on software OpenGL: measured side by side under Xvfb it
    // presented about a fifteenth of the frames at nearly thirty times the CPU per frame, started
    // five more threads (software GL's rasterisers among them), and spent some 250 ms more CPU
    // time before the first frame setting up GL. With a GPU the shared-memory copy of an 800 x 600
    // frame costs well under a millisecond and needs no GL context at all, and over a remote
    // display SDL falls back to a plain image transfer. Other drivers keep SDL's choice: some,
    // such as Wayland's, have no image path and can present only through a texture. SDL reads
    // this when the window surface is first made.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "keyfall: cannot start SDL_ttf: %s\n", TTF_GetError());
        return false;
    }
    session.window = SDL_CreateWindow(nullptr, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      window_width, window_height, 0);
    if (session.window == nullptr) {
        std::fprintf(stderr, "keyfall: cannot open the window: %s\n", SDL_GetError());
        return false;
    }
    session.screen = SDL_GetWindowSurface(session.window);
    if (session.screen == nullptr) {
        std::fprintf(stderr, "keyfall: cannot get the window's surface: %s\n", SDL_GetError());
        return false;
    }
    session.myfont = load_letter_font();
    if (session.myfont == nullptr) {
        std::fprintf(stderr, "keyfall: cannot load the letter font: %s\n", TTF_GetError());
        return false;
    }
    seed_random_from_system();
    session.game = start_game(SDL_GetTicks64());
    return true;
}

frame_outcome run_frame(front_session& session) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            return frame_outcome::quit;
        }
        // A key held down counts once: SDL's auto-repeat events carry a non-zero repeat.
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            press_key(session.game, event.key.keysym.sym);
        }
    }
    draw_frame(session.screen, session.myfont, session.game);
    // The frame drawn after the game ended is never shown.
    if (session.game.state == state_over) {
        return frame_outcome::game_over;
    }
    advance_clock(session.game, SDL_GetTicks64());
    SDL_UpdateWindowSurface(session.window);
    ++session.frames_presented;
    return frame_outcome::presented;
}

void shut_down(front_session& session) {
    if (session.myfont != nullptr) {
        TTF_CloseFont(session.myfont);
    }
    if (session.window != nullptr) {
        SDL_DestroyWindow(session.window);
    }
    session = front_session{};
    TTF_Quit();
    SDL_Quit();
}

int run_program() {
    front_session session{};
    if (!start_up(session)) {
        shut_down(session);
        return 1;
    }
    while (run_frame(session) == frame_outcome::presented) {
    }
    shut_down(session);
    return 0;
}
