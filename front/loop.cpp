// loop.cpp: one thread runs the frames, unthrottled on the desktop and paced by the browser in a
// page; the letters' timing comes from the game's deadlines alone, whatever the frame rate.
#include "front/loop.h"

#include "front/font.h"
#include "front/frame.h"
#include "front/platform.h"
#include "rules/random_source.h"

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

// Returns the one line that reports a failed start-up step, with the library's reason.
std::string failure_line(const char* step, const std::string& reason) {
    return std::string("keyfall: ") + step + ": " + reason;
}

} // namespace

std::string start_up(front_session& session) {
    session = front_session{};
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        return failure_line("cannot start SDL", SDL_GetError());
    }
    if (!video_driver_shows_window()) {
        return failure_line("cannot open the window",
                            std::string("no display found (SDL chose its ") +
                                SDL_GetCurrentVideoDriver() + " driver)");
    }
    choose_present_path();
    if (TTF_Init() != 0) {
        return failure_line("cannot start SDL_ttf", TTF_GetError());
    }
    session.window = SDL_CreateWindow(nullptr, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      window_width, window_height, 0);
    if (session.window == nullptr) {
        return failure_line("cannot open the window", SDL_GetError());
    }
    session.screen = SDL_GetWindowSurface(session.window);
    if (session.screen == nullptr) {
        return failure_line("cannot get the window's surface", SDL_GetError());
    }
    session.myfont = load_letter_font();
    if (session.myfont == nullptr) {
        return failure_line("cannot load the letter font", TTF_GetError());
    }
    seed_random_from_system();
    session.game = start_game(SDL_GetTicks64());
    return std::string{};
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
    const std::string failure = start_up(session);
    if (!failure.empty()) {
        // The window goes before the failure is shown, so that no dead window sits behind it.
        shut_down(session);
        show_start_up_failure(failure);
        return 1;
    }
    return run_frames(session);
}
