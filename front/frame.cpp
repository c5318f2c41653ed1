// frame.cpp: every letter is rendered afresh each frame and blended over the white background.
#include "front/frame.h"

#include "rules/random_source.h"

#include <cstring>

namespace {

// White: each of SDL's 8-bit colour components at its largest.
constexpr Uint8 white_component = SDL_MAX_UINT8;
// The byte with every bit set, which the C library's fill writes.
constexpr int all_bits_byte = 0xff;

// Fills the whole of screen with white. Where white is every colour bit set, as in the 32-bit
// formats of window surfaces, the rows are set byte by byte to 0xff: the C library's fill keeps
// the lines in cache for the letters blended next and for the present, while SDL_FillRect
// streams them past the cache and takes more than twice as long. Bits outside the channels of
// such a format are padding, so setting them too changes no colour. Other formats (a palette, or
// white not all ones) take SDL_FillRect.
void fill_white(SDL_Surface* screen) {
    const SDL_PixelFormat* format = screen->format;
    const Uint32 white = SDL_MapRGB(format, white_component, white_component, white_component);
    const Uint32 channels = format->Rmask | format->Gmask | format->Bmask | format->Amask;
    if (format->palette != nullptr || white != channels || SDL_MUSTLOCK(screen)) {
        SDL_FillRect(screen, nullptr, white);
        return;
    }
    auto* row = static_cast<Uint8*>(screen->pixels);
    const std::size_t row_bytes = static_cast<std::size_t>(screen->w) * format->BytesPerPixel;
    if (row_bytes == static_cast<std::size_t>(screen->pitch)) {
        std::memset(row, all_bits_byte, row_bytes * static_cast<std::size_t>(screen->h));
        return;
    }
    for (int y = 0; y < screen->h; ++y, row += screen->pitch) {
        std::memset(row, all_bits_byte, row_bytes);
    }
}

// Returns the colour a letter is drawn in this frame: the oldest letter flickers while flash is 1.
SDL_Color letter_draw_color(const falling_letter& letter, bool is_front, int flash) {
    if (is_front && flash == 1) {
        const int r = random_int(min_color_component, max_color_component);
        const int g = random_int(min_color_component, max_color_component);
        const int b = random_int(min_color_component, max_color_component);
        return SDL_Color{static_cast<Uint8>(r), static_cast<Uint8>(g), static_cast<Uint8>(b),
                         SDL_ALPHA_OPAQUE};
    }
    return SDL_Color{static_cast<Uint8>(letter.color.r), static_cast<Uint8>(letter.color.g),
                     static_cast<Uint8>(letter.color.b), SDL_ALPHA_OPAQUE};
}

} // namespace

void draw_frame(SDL_Surface* screen, TTF_Font* myfont, const typing_game& game) {
    fill_white(screen);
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
