// platform.h: what differs between the systems the game runs on; the build picks one source.
#pragma once

#include "front/loop.h"

#include <string>

// Sets SDL's hint for how the window's surface reaches the screen on the video driver SDL chose;
// called after SDL_Init and before the window's surface is first made.
void choose_present_path();

// True when c ends a folder name in a path on this system.
bool is_folder_separator(char c);

// Returns the path with its folders separated as this system writes them, so that a message names
// a file the way the player's file manager shows it.
std::string native_path(const std::string& path);

// Tells the player that start-up failed: the line goes to stderr, and where nobody may be reading
// stderr it is also shown in a form the player sees. Returns once the player has seen it.
void show_start_up_failure(const std::string& line);

// Runs frames until the game ends or the window is closed, shuts down, and returns main's result
// (on the desktop the exit status); in a browser it returns at once and the browser runs them.
int run_frames(front_session& session);
