// scale.h: the window's size in the game's units, and a length in them as device pixels.
#pragma once

#include "rules/game.h"

// Window size; its height is also the game's end limit.
constexpr int window_width = 800;
constexpr int window_height = end_limit;

// A width and a height, in the window's units or in device pixels as its name says.
struct front_size {
    int w;
    int h;
};

// Returns a length of the game's units (never negative) as device pixels of a frame screen_width
// pixels wide: times the frame's scale, screen_width / window_width, rounded to the nearest
// pixel, halves up.
int to_screen_pixels(int units, int screen_width);
