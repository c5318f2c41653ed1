// loop.h: start-up, the frame loop and shut-down of the program.
#pragma once

#include "rules/game.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <string>

// Everything the main loop owns for the life of the program. screen is drawn at the window's
// size in device pixels: the window's own surface where SDL sizes that in pixels, else a surface
// of the session's own that renderer presents through texture (both null on the first path).
struct front_session {
    SDL_Window* window;
    SDL_Surface* screen;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    TTF_Font* myfont;
    // The frame width in device pixels that myfont's point size was last set for.
    int font_screen_width;
    typing_game game;
    std::uint64_t frames_presented;
    // The line naming what stopped the program, when start-up or a frame failed.
    std::string failure;
};

// How one pass of the loop ended; failed: the frame could not be drawn (session.failure says
// why).
enum class frame_outcome { presented, quit, game_over, failed };

// Brings up SDL and SDL_ttf, opens the window, loads the font and starts the game. Returns an
// empty string, or on failure one line naming what failed with the library's error text.
std::string start_up(front_session& session);

// Makes session.screen the size of the window in device pixels and session.myfont the letters'
// size at that scale, unless they already are. Returns an empty string, or on failure one line
// naming what failed with the library's error text.
std::string fit_screen(front_session& session);

// Gives the window the size in its units that window_units_on_display gives for the display with
// that index, unless the window has it already or that size is empty.
void size_window_for_display(SDL_Window* window, int display_index);

// Runs one frame: events, drawing, end check, timed steps, present. Returns quit, game_over or
// failed, without presenting, when the program must end.
frame_outcome run_frame(front_session& session);

// Releases whatever start_up acquired and shuts SDL_ttf and SDL down.
void shut_down(front_session& session);

// Shuts down after the last pass of the loop and returns the program's exit status: 0 on a
// closed window or a finished game, 1 when session.failure names a failure, after it has been
// shown to the player.
int end_program(front_session& session);

// Runs the whole program and returns its exit status: 0 on a closed window or a finished game,
// 1 when start-up or a frame fails, after the failure has been shown to the player.
int run_program();
