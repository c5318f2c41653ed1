// frame.cpp: every letter is rendered afresh each frame and blended over the white background.
#include "front/frame.h"

#include "rules/random_source.h"

namespace {

// Returns the colour a letter is drawn in this frame: the oldest letter flickers while flash is 1.
SDL_Color letter_draw_color(const falling_letter& letter, bool is_front, int flash) {
    if (is_front && flash == 1) {
        const int r = random_int(min_color_component, max_color_component);
        const int g = random_int(min_color_component, max_color_component);
        const int b = random_int(min_color_component, max_color_component);
        return SDL_Color{static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b), 255};
    }
    return SDL_Color{static_cast<Uint8>(letter.color.r), static_cast<Uint8>(letter.color.g),
                     static_cast<Uint8>(letter.color.b), 255};
}

} // namespace

void draw_frame(SDL_Surface* screen, TTF_Font* myfont, const typing_game& game) {
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    for (std::size_t i = 0; i < game.arr.size(); ++i) {
        const falling_letter& letter = game.arr[i];
        const SDL_Color c = letter_draw_color(letter, i == 0, game.flash);
        SDL_Surface* textImage =
            TTF_RenderGlyph32_Blended(myfont, static_cast<Uint32>(letter.word), c);
        // A letter that fails to render is left out of this frame only.
        if (textImage == nullptr) {
            continue;
        }
        SDL_Rect where{letter.x, letter.y, 0, 0};
        SDL_BlitSurface(textImage, nullptr, screen, &where);
        SDL_FreeSurface(textImage);
    }
}
