// font.cpp: the letter font is looked up beside the executable, never in the working directory.
#include "front/font.h"

#include "rules/game.h"

#include <SDL.h>

namespace {

// True when some pixel of a rendered glyph is not fully transparent.
bool has_ink(SDL_Surface* image) {
    if (SDL_LockSurface(image) != 0) {
        return false;
    }
    bool ink = false;
    const auto* pixels = static_cast<const Uint8*>(image->pixels);
    for (int row = 0; row < image->h && !ink; ++row) {
        const auto* line = reinterpret_cast<const Uint32*>(pixels + row * image->pitch);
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

} // namespace

std::string letter_font_path() {
    char* base = SDL_GetBasePath();
    if (base == nullptr) {
        return std::string{};
    }
    std::string path = std::string{base} + "fonts/freesansbold.ttf";
    SDL_free(base);
    return path;
}

TTF_Font* load_letter_font() {
    const std::string path = letter_font_path();
    if (path.empty()) {
        TTF_SetError("cannot find the program's own folder: %s", SDL_GetError());
        return nullptr;
    }
    TTF_Font* font = TTF_OpenFont(path.c_str(), letter_font_size);
    if (font == nullptr) {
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
