// frame.h: painting one frame of the game.
#pragma once

#include "rules/game.h"

#include <SDL.h>
#include <SDL_ttf.h>

// Paints a white background and every letter in play, oldest first, into screen, each at its place
// times screen's scale (to_screen_pixels of screen->w) in myfont, which fit_letter_font has sized
// for it; the oldest letter takes a fresh random colour while flash is 1. Does not present and
// changes no game state.
void draw_frame(SDL_Surface* screen, TTF_Font* myfont, const typing_game& game);
