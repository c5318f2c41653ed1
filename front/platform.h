// platform.h: what differs between the systems the game runs on; the build picks one source.
#pragma once

#include "front/loop.h"
#include "front/scale.h"

#include <SDL.h>

#include <string>

// Sets SDL's hint for how the window's surface reaches the screen on the video driver SDL chose;
// called after SDL_Init and before the window's surface is first made.
void choose_present_path();

// Returns the flags SDL_CreateWindow is given beside the window's size, among them the one that
// lets the window's pixels outnumber its units where SDL itself scales windows.
Uint32 window_flags();

// Returns the window's size in its own units (SDL_CreateWindow's and SDL_SetWindowSize's) that
// covers window_width x window_height of the desktop's units on the display with the given
// index: that size times the desktop's scale where the window's units are device pixels and the
// desktop sets a scale, window_width x window_height itself where SDL scales the window.
front_size window_units_on_display(int display_index);

// Gives the window the size its place asks for now, where the platform and not SDL hears of a
// change to that place (a page's, which follows the browser's window, its zoom and the screen's
// density); elsewhere SDL and the desktop size the window themselves and nothing is done.
void resize_window_to_place(SDL_Window* window);

// True when c ends a folder name in a path on this system.
bool is_folder_separator(char c);

// Returns the path with its folders separated as this system writes them, so that a message names
// a file the way the player's file manager shows it.
std::string native_path(const std::string& path);

// Tells the player that the program failed to start or to draw a frame: the line goes to stderr,
// and where nobody may be reading stderr it is also shown in a form the player sees. Returns once
// the player has seen it.
void show_failure(const std::string& line);

// Runs frames until the game ends, the window is closed or a frame fails, ends the program
// (end_program), and returns main's result (on the desktop the exit status); in a browser it
// returns at once and the browser runs the frames.
int run_frames(front_session& session);
