// font.h: finding and opening the letter font.
#pragma once

#include <SDL_ttf.h>

#include <string>

// The point size the letters are drawn at.
constexpr int letter_font_size = 80;

// Returns the path of fonts/freesansbold.ttf beside the running executable, or an empty string
// when SDL cannot tell where the executable is.
std::string letter_font_path();

// Returns the letter font opened at its point size and able to render every letter A to Z, or
// null with SDL_ttf's error set.
TTF_Font* load_letter_font();
