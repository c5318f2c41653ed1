// letter_reader.h: reads the letters off a picture of the game's window with renders of its font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rgb {
    int r;
    int g;
    int b;
};

// A picture of the window: width * height pixels, row by row.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<rgb> pixels;
};

// A binary mask inside a box of the picture or of a template.
struct mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> on;
};

// The reference render of one capital: its coverage mask, where its ink lies in the image, and
// the width of its antialiased rim (rim_width) as FreeType renders it at the size.
struct glyph_template {
    char letter = 'A';
    mask ink;
    int ink_left = 0;
    int ink_top = 0;
    int rim = 0;
};

// One letter found in the picture: the capital whose reference fits best, the image origin it
// was drawn at, the fit and the next-best capital's fit (thousandths of overlap), its colour,
// the leftmost column and lowest row of its ink, and the width of its antialiased rim beside
// that of its reference (thousandths of a pixel; rim is 0 where no edge could be measured).
struct found_letter {
    char letter = '?';
    int x = 0;
    int y = 0;
    int score = 0;
    char runner_up = '?';
    int runner_up_score = 0;
    rgb color{};
    int ink_left = 0;
    int ink_bottom = 0;
    int rim = 0;
    int reference_rim = 0;
};

// What a picture of the game shows: its size, how many pixels are pure white, how many are not
// white left of column 100 times the picture's scale (where no letter can be), and every letter
// found. A picture's scale is its width over the game's 800 units, as the game draws it.
struct letter_reading {
    int width = 0;
    int height = 0;
    long white = 0;
    long left_strip_ink = 0;
    std::vector<found_letter> letters;
};

// A white area of the picture: where its top-left pixel is and how far white runs from there.
struct white_area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Returns the point size the game draws its letters at in a picture width pixels wide: 80 times
// the picture's scale, rounded to the nearest point.
int point_size_for_width(int width);

// Returns A to Z rendered from the font file as the game draws them (blended, at point_size),
// each cut to its half-coverage ink; on failure an empty list, with the reason in error.
std::vector<glyph_template> render_templates(const std::string& font_path, int point_size,
                                             std::string& error);

// Returns the largest difference from white over the three channels.
int contrast(const rgb& p);

// Returns what the picture shows, reading each letter by its colour: one entry per colour that
// covers a letter's worth of pixels, ordered from the most pixels to the fewest, and one per place
// where a colour does so when two letters share it. The templates must be rendered at
// point_size_for_width(shot.width).
letter_reading read_letters(const picture& shot, const std::vector<glyph_template>& templates);

// Finds the game's white window inside a compositor's whole output; false when nothing is white.
bool find_window_area(const picture& shot, white_area& found);

// Returns the area cut out of the picture.
picture cut(const picture& shot, const white_area& area);
