// frame.cpp: every letter is rendered afresh each frame and blended over the white background.
#include "front/frame.h"

#include "front/scale.h"
#include "rules/random_source.h"

#include <cstring>

namespace {

// White: each of SDL's 8-bit colour components at its largest.
constexpr Uint8 white_component = SDL_MAX_UINT8;
// The byte with every bit set, which the C library's fill writes.
constexpr int all_bits_byte = 0xff;

// Sets every pixel of screen, which is locked, to white. Without a palette, white is every bit of
// every channel set in each of SDL's formats, and bits outside the channels are padding that holds
// no colour, so the rows are set byte by byte to all ones: the C library's fill keeps the lines in
// cache for the letters blended next and for the present, while SDL_FillRect streams them past
// the cache and takes more than twice as long. SDL_MapRGB is not asked: SDL 2.26 works out the
// 10-bit ARGB2101010's white wrong (a grey that its own blits show as black). A palette takes
// SDL_FillRect, which finds white's index.
void set_white(SDL_Surface* screen) {
    const SDL_PixelFormat* format = screen->format;
    if (format->palette != nullptr) {
        SDL_FillRect(screen, nullptr,
                     SDL_MapRGB(format, white_component, white_component, white_component));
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

// Fills the whole of screen with white. The lock gives an RLE-encoded surface its pixels, which
// SDL otherwise holds only encoded (SDL_FillRect refuses such a surface); on any other surface
// it only counts locks, and in SDL 2 it always succeeds.
void fill_white(SDL_Surface* screen) {
    SDL_LockSurface(screen);
    set_white(screen);
    SDL_UnlockSurface(screen);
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
        SDL_Rect where{to_screen_pixels(letter.x, screen->w), to_screen_pixels(letter.y, screen->w),
                       0, 0};
        SDL_BlitSurface(textImage, nullptr, screen, &where);
        SDL_FreeSurface(textImage);
    }
}
