// scale.cpp: whole-number arithmetic, so that a letter may step 1 or 2 device pixels at a
// fractional scale but never drifts from its place.
#include "front/scale.h"

int to_screen_pixels(int units, int screen_width) {
    const long long product = static_cast<long long>(units) * screen_width;
    return static_cast<int>((product + window_width / 2) / window_width);
}
