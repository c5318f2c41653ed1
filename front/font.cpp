// font.cpp: the letter font is looked up from the executable's own folder, never from the working
// directory or the environment, so the game starts the same from a menu, a terminal or a test.
#include "front/font.h"

#include "rules/game.h"

#include <SDL.h>

#include <cstddef>
#include <cstdio>

// The build passes both data folders; without them an installed program could not find its font.
#if !defined(KEYFALL_DATA_DIR) || !defined(KEYFALL_DATA_FROM_PROGRAM)
#error "KEYFALL_DATA_DIR and KEYFALL_DATA_FROM_PROGRAM must be defined by the build"
#endif

namespace {

// True when some pixel of a rendered glyph is not fully transparent.
bool has_ink(SDL_Surface* image) {
    if (SDL_LockSurface(image) != 0) {
        return false;
    }
    bool ink = false;
    const auto* pixels = static_cast<const Uint8*>(image->pixels);
    for (int row = 0; row < image->h && !ink; ++row) {
        const auto* line = reinterpret_cast<const Uint32*>(
            pixels + static_cast<std::ptrdiff_t>(row) * image->pitch);
        for (int col = 0; col < image->w; ++col) {
            if ((line[col] & image->format->Amask) != 0) {
                ink = true;
                break;
            }
        }
    }
    SDL_UnlockSurface(image);
    return ink;
}

// Returns the folder with a trailing slash added when it has none; an empty folder stays empty.
std::string as_folder(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') {
        return folder;
    }
    return folder + '/';
}

// True when the file at path can be opened for reading.
bool is_readable_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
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
        places.push_back(as_folder(program_dir) + as_folder(data_from_program) + letter_font_file);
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
    return letter_font_candidates(program_dir, KEYFALL_DATA_FROM_PROGRAM, KEYFALL_DATA_DIR);
}

std::string letter_font_path() {
    for (const std::string& place : letter_font_search_path()) {
        if (is_readable_file(place)) {
            return place;
        }
    }
    return std::string{};
}

TTF_Font* load_letter_font() {
    const std::string path = letter_font_path();
    if (path.empty()) {
        TTF_SetError("no readable font file at %s", joined(letter_font_search_path()).c_str());
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(path.c_str(), letter_font_size);
    if (font == nullptr) {
        // SDL_ttf's own text does not always name the file; the copy keeps the two buffers apart.
        const std::string reason = TTF_GetError();
        TTF_SetError("%s: %s", path.c_str(), reason.c_str());
        return nullptr;
    }
    // A damaged file can open cleanly and lose only its glyphs, which then render as nothing or
    // not at all, so every letter the game can show is rendered once here.
    for (int word = first_letter_code; word <= last_letter_code; ++word) {
        SDL_Surface* probe =
            TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(word), SDL_Color{0, 0, 0, 255});
        const bool usable = probe != nullptr && has_ink(probe);
        SDL_FreeSurface(probe);
        if (!usable) {
            TTF_SetError("%s cannot draw the letter %c", path.c_str(), word);
            TTF_CloseFont(font);
            return nullptr;
        }
    }
    return font;
}
