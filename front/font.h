// font.h: finding and opening the letter font.
#pragma once

#include <SDL_ttf.h>

#include <string>
#include <vector>

// The point size the letters are drawn at in a frame of the game's own units (scale 1).
constexpr int letter_font_size = 80;

// Where the font lies inside a data folder, and beside the program in the build tree.
constexpr const char* letter_font_file = "fonts/freesansbold.ttf";

// Returns the places to look for the letter font, in the order to try them: beside the program,
// then in the data folder reached from the program's folder by the relative data_from_program,
// then in the absolute data_dir. A missing trailing slash on any folder is supplied; an empty
// program_dir (the program's folder is unknown), data_from_program or data_dir gives no place.
std::vector<std::string> letter_font_candidates(const std::string& program_dir,
                                                const std::string& data_from_program,
                                                const std::string& data_dir);

// Returns the places this build of the program looks for its font, in order, each written with
// the system's own folder separators; the installed data folder is fixed when the build is
// configured, and the program's folder comes from SDL.
std::vector<std::string> letter_font_search_path();

// Returns the first place in letter_font_search_path() that holds a readable file, or an empty
// string when none does.
std::string letter_font_path();

// Returns the letter font opened at its point size and able to render every letter A to Z, or
// null with SDL_ttf's error set.
TTF_Font* load_letter_font();

// Sets the letter font's point size to letter_font_size times the scale of a frame screen_width
// device pixels wide, rounded to the nearest point, so that FreeType renders each letter at the
// size it is shown. Returns 0, or -1 with SDL_ttf's error set.
int fit_letter_font(TTF_Font* myfont, int screen_width);
