// offscreen_sdl.h: SDL under its dummy video driver with the game's letter font, for the tests
// that draw frames on offscreen surfaces.
#pragma once

#include "front/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

// Opens SDL's video with the dummy driver, SDL_ttf and the letter font the game loads, into
// font; any failure is fatal to the caller's test (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void open_offscreen_sdl(TTF_Font*& font) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    font = load_letter_font();
    ASSERT_NE(font, nullptr) << TTF_GetError();
}

// Closes the font, SDL_ttf and SDL, which open_offscreen_sdl opened.
inline void close_offscreen_sdl(TTF_Font* font) {
    TTF_CloseFont(font);
    TTF_Quit();
    SDL_Quit();
}
