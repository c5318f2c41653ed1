// font.cpp: the letter font is looked up from the executable's own folder, never from the working
// directory or the environment, so the game starts the same from a menu, a terminal or a test.
#include "front/font.h"

#include "front/platform.h"
#include "front/scale.h"

#include "rules/game.h"

#include <SDL.h>

// The build passes both data folders; without them an installed program could not find its font.
#if !defined(KEYFALL_DATA_DIR) || !defined(KEYFALL_DATA_FROM_PROGRAM)
#error "KEYFALL_DATA_DIR and KEYFALL_DATA_FROM_PROGRAM must be defined by the build"
#endif

namespace {

// True when the font holds an outline for the letter that covers some area: a damaged file can
// open cleanly and yet have lost its glyphs, which then load with an empty box or not at all.
bool has_outline(TTF_Font* font, int word) {
    int min_x = 0;
    int max_x = 0;
    int min_y = 0;
    int max_y = 0;
    int advance = 0;
    return TTF_GlyphMetrics32(font, static_cast<Uint32>(word), &min_x, &max_x, &min_y, &max_y,
                              &advance) == 0 &&
           max_x > min_x && max_y > min_y;
}

// Returns the folder with a trailing slash added when it has none; an empty folder stays empty.
std::string as_folder(const std::string& folder) {
    if (folder.empty() || is_folder_separator(folder.back())) {
        return folder;
    }
    return folder + '/';
}

// True when the file at path can be opened for reading. SDL opens it as SDL_ttf will: paths are
// UTF-8, which on Windows the C library's fopen would read in the system's code page instead.
bool is_readable_file(const std::string& path) {
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    SDL_RWclose(file);
    return true;
}

// Returns the first of the places that holds a readable file, or an empty string.
std::string first_readable(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        if (is_readable_file(place)) {
            return place;
        }
    }
    return std::string{};
}

// Returns the places in one comma-separated line, for an error message.
std::string joined(const std::vector<std::string>& places) {
    std::string line;
    for (const std::string& place : places) {
        line += line.empty() ? place : ", " + place;
    }
    return line;
}

} // namespace

std::vector<std::string> letter_font_candidates(const std::string& program_dir,
                                                const std::string& data_from_program,
                                                const std::string& data_dir) {
    std::vector<std::string> places;
    if (!program_dir.empty()) {
        // The build tree keeps fonts/ beside the program, and a build must use its own copy.
        places.push_back(as_folder(program_dir) + letter_font_file);
        // Reached through the program's own folder, an installed tree still works once moved.
        // A layout that keeps the data beside the program (Windows') has no such folder.
        if (!data_from_program.empty()) {
            places.push_back(as_folder(program_dir) + as_folder(data_from_program) +
                             letter_font_file);
        }
    }
    if (!data_dir.empty()) {
        places.push_back(as_folder(data_dir) + letter_font_file);
    }
    return places;
}

std::vector<std::string> letter_font_search_path() {
    std::string program_dir;
    char* base = SDL_GetBasePath();
    if (base != nullptr) {
        program_dir = base;
        SDL_free(base);
    }
    std::vector<std::string> places =
        letter_font_candidates(program_dir, KEYFALL_DATA_FROM_PROGRAM, KEYFALL_DATA_DIR);
    // SDL gives the program's folder in the system's own form; the rest is joined with '/'.
    for (std::string& place : places) {
        place = native_path(place);
    }
    return places;
}

std::string letter_font_path() {
    return first_readable(letter_font_search_path());
}

TTF_Font* load_letter_font() {
    const std::vector<std::string> places = letter_font_search_path();
    const std::string path = first_readable(places);
    if (path.empty()) {
        TTF_SetError("no readable font file at %s", joined(places).c_str());
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(path.c_str(), letter_font_size);
    if (font == nullptr) {
        // SDL_ttf's own text does not always name the file; the copy keeps the two buffers apart.
        const std::string reason = TTF_GetError();
        TTF_SetError("%s: %s", path.c_str(), reason.c_str());
        return nullptr;
    }
    // Every letter the game can show is checked once here rather than found missing mid-game;
    // loading the outlines costs a fraction of rendering them.
    for (int word = first_letter_code; word <= last_letter_code; ++word) {
        if (!has_outline(font, word)) {
            TTF_SetError("%s cannot draw the letter %c", path.c_str(), word);
            TTF_CloseFont(font);
            return nullptr;
        }
    }
    return font;
}

int fit_letter_font(TTF_Font* myfont, int screen_width) {
    return TTF_SetFontSize(myfont, to_screen_pixels(letter_font_size, screen_width));
}
