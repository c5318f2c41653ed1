// test_pixels.h: the colour of a pixel of an SDL surface, compared and printed by the tests.
#pragma once

#include "tests/e2e/letter_reader.h"

#include <SDL.h>

#include <cstddef>
#include <ostream>

// Beside rgb in the global namespace, where the checks' output finds them.
inline bool operator==(const rgb& a, const rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

inline std::ostream& operator<<(std::ostream& out, const rgb& c) {
    return out << '(' << c.r << ',' << c.g << ',' << c.b << ')';
}

// Returns the raw value of one pixel of a surface of 1, 2 or 4 bytes per pixel.
inline Uint32 raw_pixel(const SDL_Surface* surface, int x, int y) {
    const auto* at = static_cast<const Uint8*>(surface->pixels) +
                     static_cast<std::ptrdiff_t>(y) * surface->pitch +
                     static_cast<std::ptrdiff_t>(x) * surface->format->BytesPerPixel;
    switch (surface->format->BytesPerPixel) {
    case 1:
        return *at;
    case 2: {
        Uint16 value = 0;
        SDL_memcpy(&value, at, sizeof value);
        return value;
    }
    default: {
        Uint32 value = 0;
        SDL_memcpy(&value, at, sizeof value);
        return value;
    }
    }
}

// Returns the colour of one pixel of a surface, through the surface's own format.
inline rgb pixel_at(const SDL_Surface* surface, int x, int y) {
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    SDL_GetRGB(raw_pixel(surface, x, y), surface->format, &r, &g, &b);
    return rgb{r, g, b};
}
