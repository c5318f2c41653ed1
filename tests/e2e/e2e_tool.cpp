// e2e_tool.cpp: the end-to-end tests' eyes and hands on the X display: it reads the letters off
// the game's window (also inside a nested compositor's output), lists the keyboard map and opens
// a plain window of its own. It knows nothing of the game's code: only its font file.
#include <SDL.h>
#include <SDL_ttf.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The game draws its letters at this point size with SDL_ttf.
constexpr int letter_point_size = 80;
// A glyph pixel counts as ink when its coverage is at least half.
constexpr int half_coverage = 128;
// A colour drawn by at least this many pixels of the window is taken as one letter's own colour:
// even the thinnest capital has several hundred fully covered pixels.
constexpr int min_core_pixels = 150;
// Colours this close on every channel are one colour: blending may round by one step.
constexpr int same_color_tolerance = 1;
// How far around the observed ink box a template is moved to find its best fit.
constexpr int fit_search = 3;
// Templates whose ink is wider or narrower than the observed ink by more than this are skipped.
constexpr int max_width_difference = 8;
// Columns left of this are never reached by a letter, whose left edge is at least 100.
constexpr int letter_free_columns = 100;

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

// The reference render of one capital: its coverage mask and where its ink lies in the image.
struct glyph_template {
    char letter = 'A';
    mask ink;
    int ink_left = 0;
    int ink_top = 0;
};

// One letter found in the picture, with the image origin it was drawn at.
struct found_letter {
    char letter = '?';
    int x = 0;
    int y = 0;
    int score = 0;
    char runner_up = '?';
    int runner_up_score = 0;
    rgb color{};
};

// Prints a message and ends the tool with status 2, the tool's own failure.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "e2e_tool: %s\n", message.c_str());
    std::exit(2);
}

// Set by the X error handler; the tool checks it after each request that may fail.
int last_x_error = 0;

// Records an X error instead of ending the process, so a vanished window is reported cleanly.
int record_x_error(Display*, XErrorEvent* event) {
    last_x_error = event->error_code;
    return 0;
}

// Opens the display named by DISPLAY or ends the tool.
Display* open_display() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fail("cannot open the X display");
    }
    XSetErrorHandler(record_x_error);
    return display;
}

// Reads a window id given in decimal or in hexadecimal with 0x.
Window parse_window(const char* text) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || id == 0) {
        fail(std::string{"not a window id: "} + text);
    }
    return static_cast<Window>(id);
}

// Takes the window's current contents; prints why and returns false when the window cannot be
// read (gone, unmapped or not viewable).
bool grab_window(Display* display, Window window, picture& shot) {
    XWindowAttributes attributes{};
    last_x_error = 0;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || last_x_error != 0) {
        std::printf("unreadable no-such-window\n");
        return false;
    }
    if (attributes.map_state != IsViewable) {
        std::printf("unreadable not-viewable\n");
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || last_x_error != 0) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        std::printf("unreadable get-image-failed\n");
        return false;
    }
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    const int red_shift = __builtin_ctzl(image->red_mask);
    const int green_shift = __builtin_ctzl(image->green_mask);
    const int blue_shift = __builtin_ctzl(image->blue_mask);
    for (int row = 0; row < shot.height; ++row) {
        for (int col = 0; col < shot.width; ++col) {
            const unsigned long value = XGetPixel(image, col, row);
            rgb& p = shot.pixels[static_cast<std::size_t>(row) * shot.width + col];
            p.r = static_cast<int>((value & image->red_mask) >> red_shift);
            p.g = static_cast<int>((value & image->green_mask) >> green_shift);
            p.b = static_cast<int>((value & image->blue_mask) >> blue_shift);
        }
    }
    XDestroyImage(image);
    return true;
}

// Writes the picture as a binary PPM file, for a look at a failing test.
void save_picture(const picture& shot, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fail("cannot write " + path);
    }
    std::fprintf(file, "P6\n%d %d\n255\n", shot.width, shot.height);
    for (const rgb& p : shot.pixels) {
        const unsigned char bytes[3] = {static_cast<unsigned char>(p.r),
                                        static_cast<unsigned char>(p.g),
                                        static_cast<unsigned char>(p.b)};
        std::fwrite(bytes, 1, 3, file);
    }
    std::fclose(file);
}

// Coverage of one pixel of an ARGB8888 surface.
int alpha_at(const SDL_Surface* image, int col, int row) {
    const auto* line = reinterpret_cast<const Uint32*>(
        static_cast<const Uint8*>(image->pixels) + static_cast<std::ptrdiff_t>(row) * image->pitch);
    return static_cast<int>(line[col] >> 24);
}

// Renders A to Z from the font file as the game does (blended, point size 80) and keeps each
// glyph's half-coverage mask cut to its ink.
std::vector<glyph_template> render_templates(const std::string& font_path) {
    if (TTF_Init() != 0) {
        fail(std::string{"cannot start SDL_ttf: "} + TTF_GetError());
    }
    TTF_Font* font = TTF_OpenFont(font_path.c_str(), letter_point_size);
    if (font == nullptr) {
        fail("cannot open the reference font " + font_path + ": " + TTF_GetError());
    }
    std::vector<glyph_template> templates;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SDL_Surface* rendered =
            TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(letter), SDL_Color{0, 0, 0, 255});
        SDL_Surface* image = rendered == nullptr
                                 ? nullptr
                                 : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
        if (image == nullptr) {
            fail(std::string{"cannot render the reference letter "} + letter);
        }
        int left = image->w;
        int top = image->h;
        int right = -1;
        int bottom = -1;
        for (int row = 0; row < image->h; ++row) {
            for (int col = 0; col < image->w; ++col) {
                if (alpha_at(image, col, row) >= half_coverage) {
                    left = std::min(left, col);
                    right = std::max(right, col);
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
            }
        }
        if (right < 0) {
            fail(std::string{"the reference letter has no ink: "} + letter);
        }
        glyph_template glyph;
        glyph.letter = letter;
        glyph.ink_left = left;
        glyph.ink_top = top;
        glyph.ink.width = right - left + 1;
        glyph.ink.height = bottom - top + 1;
        glyph.ink.on.resize(static_cast<std::size_t>(glyph.ink.width) * glyph.ink.height);
        for (int row = 0; row < glyph.ink.height; ++row) {
            for (int col = 0; col < glyph.ink.width; ++col) {
                glyph.ink.on[static_cast<std::size_t>(row) * glyph.ink.width + col] =
                    alpha_at(image, left + col, top + row) >= half_coverage ? 1 : 0;
            }
        }
        SDL_FreeSurface(image);
        SDL_FreeSurface(rendered);
        templates.push_back(glyph);
    }
    TTF_CloseFont(font);
    TTF_Quit();
    return templates;
}

// Largest difference from white over the three channels.
int contrast(const rgb& p) {
    return std::max({255 - p.r, 255 - p.g, 255 - p.b});
}

// True when both colours agree within the rounding of blending on every channel.
bool same_color(const rgb& a, const rgb& b) {
    return std::abs(a.r - b.r) <= same_color_tolerance &&
           std::abs(a.g - b.g) <= same_color_tolerance &&
           std::abs(a.b - b.b) <= same_color_tolerance;
}

// Returns the colours that fill many pixels: each is one letter's colour in this frame.
std::vector<rgb> letter_colors(const picture& shot) {
    std::map<std::uint32_t, int> counts;
    for (const rgb& p : shot.pixels) {
        if (contrast(p) > 0) {
            ++counts[static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b)];
        }
    }
    std::vector<std::pair<int, rgb>> common;
    for (const auto& [key, count] : counts) {
        if (count >= min_core_pixels / 4) {
            common.push_back(
                {count, rgb{static_cast<int>(key >> 16), static_cast<int>(key >> 8 & 255),
                            static_cast<int>(key & 255)}});
        }
    }
    std::sort(common.begin(), common.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // Neighbouring shades of one colour (rounding) are pooled into the most common one.
    std::vector<std::pair<int, rgb>> pooled;
    for (const auto& [count, color] : common) {
        bool merged = false;
        for (auto& entry : pooled) {
            if (same_color(entry.second, color)) {
                entry.first += count;
                merged = true;
                break;
            }
        }
        if (!merged) {
            pooled.push_back({count, color});
        }
    }
    std::vector<rgb> colors;
    for (const auto& [count, color] : pooled) {
        if (count >= min_core_pixels) {
            colors.push_back(color);
        }
    }
    return colors;
}

// What a pixel of the window tells about one letter of colour c.
enum class pixel_kind { background, ink, foreign };

// Classifies pixel p for a letter of colour c: ink where it is c blended over white with at
// least half coverage, background where it is white or c with less coverage (the letter's own
// faint edge), foreign where it lies off the line from white to c: another letter's ink, which
// may hide this letter's.
pixel_kind classify(const rgb& p, const rgb& c) {
    const long long dr = 255 - c.r;
    const long long dg = 255 - c.g;
    const long long db = 255 - c.b;
    const long long pr = 255 - p.r;
    const long long pg = 255 - p.g;
    const long long pb = 255 - p.b;
    if (pr == 0 && pg == 0 && pb == 0) {
        return pixel_kind::background;
    }
    const long long norm = dr * dr + dg * dg + db * db;
    if (norm == 0) {
        return pixel_kind::foreign;
    }
    const long long dot = pr * dr + pg * dg + pb * db;
    // The pixel minus its share of c must be rounding only, and the share at most all of c.
    const long long tolerance = (3 + std::max({dr, dg, db}) / 16) * norm;
    const bool on_line =
        dot >= 0 && 20 * dot <= 21 * norm && std::abs(pr * norm - dr * dot) <= tolerance &&
        std::abs(pg * norm - dg * dot) <= tolerance && std::abs(pb * norm - db * dot) <= tolerance;
    if (!on_line) {
        return pixel_kind::foreign;
    }
    return 2 * dot >= norm ? pixel_kind::ink : pixel_kind::background;
}

// True when the pixel at index i and its four neighbours all have colour c: the inside of a
// stroke, where the letter covers every pixel fully. An antialiased edge pixel of another letter
// may happen to have colour c, but never with four such neighbours.
bool is_core(const picture& shot, int i, const rgb& c) {
    const int col = i % shot.width;
    const int row = i / shot.width;
    if (col == 0 || row == 0 || col == shot.width - 1 || row == shot.height - 1) {
        return false;
    }
    return same_color(shot.pixels[i], c) && same_color(shot.pixels[i - 1], c) &&
           same_color(shot.pixels[i + 1], c) && same_color(shot.pixels[i - shot.width], c) &&
           same_color(shot.pixels[i + shot.width], c);
}

// One letter's ink in the window: the pixels of its colour's ink connected (8 ways) to pixels of
// exactly that colour, and the foreign pixels around them, over a box of the window.
struct letter_blob {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<pixel_kind> kinds;
    int ink_left = 0;
    int ink_top = 0;
    int ink_right = -1;
    int ink_bottom = -1;
    int ink_area = 0;
    bool hidden_in_part = false;
};

// What the blob shows at a window position; outside its box only background.
pixel_kind kind_at(const letter_blob& blob, int col, int row) {
    const int k = col - blob.left;
    const int r = row - blob.top;
    if (k < 0 || k >= blob.width || r < 0 || r >= blob.height) {
        return pixel_kind::background;
    }
    return blob.kinds[static_cast<std::size_t>(r) * blob.width + k];
}

letter_blob blob_of_color(const picture& shot, const rgb& c) {
    // A letter image is about 100 pixels square; its ink is looked for this far around the
    // pixels of its exact colour, so that the whole image of a letter fitted there is inside.
    constexpr int margin = 40;
    int left = shot.width;
    int top = shot.height;
    int right = -1;
    int bottom = -1;
    for (int i = 0; i < shot.width * shot.height; ++i) {
        if (is_core(shot, i, c)) {
            left = std::min(left, i % shot.width);
            right = std::max(right, i % shot.width);
            top = std::min(top, i / shot.width);
            bottom = std::max(bottom, i / shot.width);
        }
    }
    letter_blob blob;
    if (right < 0) {
        return blob;
    }
    blob.left = std::max(0, left - margin);
    blob.top = std::max(0, top - margin);
    blob.width = std::min(shot.width - 1, right + margin) - blob.left + 1;
    blob.height = std::min(shot.height - 1, bottom + margin) - blob.top + 1;
    const int w = blob.width;
    const int h = blob.height;
    std::vector<pixel_kind> kinds(static_cast<std::size_t>(w) * h);
    std::vector<std::uint8_t> reached(kinds.size(), 0);
    std::vector<int> stack;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const rgb& p = shot.pixels[static_cast<std::size_t>(blob.top + row) * shot.width +
                                       blob.left + col];
            const int i = row * w + col;
            kinds[i] = classify(p, c);
            if (kinds[i] == pixel_kind::ink &&
                is_core(shot, (blob.top + row) * shot.width + blob.left + col, c)) {
                reached[i] = 1;
                stack.push_back(i);
            }
        }
    }
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int row = i / w + dy;
                const int col = i % w + dx;
                if (row < 0 || row >= h || col < 0 || col >= w) {
                    continue;
                }
                const int j = row * w + col;
                if (kinds[j] == pixel_kind::ink && reached[j] == 0) {
                    reached[j] = 1;
                    stack.push_back(j);
                }
            }
        }
    }
    // Ink of this colour not connected to the core belongs to no letter of it.
    blob.ink_left = w;
    blob.ink_top = h;
    for (int i = 0; i < w * h; ++i) {
        if (kinds[i] == pixel_kind::ink && reached[i] == 0) {
            kinds[i] = pixel_kind::background;
        }
        if (kinds[i] == pixel_kind::foreign) {
            blob.hidden_in_part = true;
        }
        if (reached[i] != 0) {
            ++blob.ink_area;
            blob.ink_left = std::min(blob.ink_left, i % w);
            blob.ink_right = std::max(blob.ink_right, i % w);
            blob.ink_top = std::min(blob.ink_top, i / w);
            blob.ink_bottom = std::max(blob.ink_bottom, i / w);
        }
    }
    blob.ink_left += blob.left;
    blob.ink_right += blob.left;
    blob.ink_top += blob.top;
    blob.ink_bottom += blob.top;
    blob.kinds = std::move(kinds);
    return blob;
}

// Overlap of the template's ink, its image placed at window position (x, y), with the blob's
// ink, as intersection over union in thousandths. Template pixels that fall on foreign ink or
// outside the window are left out: there the letter may be hidden or cut off.
int overlap_score(const letter_blob& blob, const glyph_template& glyph, int x, int y,
                  const picture& shot) {
    int both = 0;
    int template_only = 0;
    for (int row = 0; row < glyph.ink.height; ++row) {
        const int r = y + glyph.ink_top + row;
        for (int col = 0; col < glyph.ink.width; ++col) {
            if (glyph.ink.on[static_cast<std::size_t>(row) * glyph.ink.width + col] == 0) {
                continue;
            }
            const int k = x + glyph.ink_left + col;
            if (r < 0 || r >= shot.height || k < 0 || k >= shot.width) {
                continue;
            }
            const pixel_kind kind = kind_at(blob, k, r);
            if (kind == pixel_kind::ink) {
                ++both;
            } else if (kind == pixel_kind::background) {
                ++template_only;
            }
        }
    }
    const int either = blob.ink_area + template_only;
    return either == 0 ? 0 : both * 1000 / either;
}

// Finds which capital the blob is and where its image was drawn.
found_letter identify(const letter_blob& blob, const rgb& color,
                      const std::vector<glyph_template>& templates, const picture& shot) {
    const int blob_width = blob.ink_right - blob.ink_left + 1;
    std::vector<std::pair<int, found_letter>> fits;
    for (const glyph_template& glyph : templates) {
        // A letter shows all of its width unless another letter hides some of it.
        const int narrower = glyph.ink.width - blob_width;
        if (narrower < -max_width_difference ||
            (narrower > max_width_difference && !blob.hidden_in_part)) {
            continue;
        }
        found_letter best;
        best.letter = glyph.letter;
        best.score = -1;
        // The template is lined up with each side of the ink box in turn: another letter may
        // hide one side, and the window's edge may cut one off.
        const int from_left = blob.ink_left - glyph.ink_left;
        const int from_right = blob.ink_right - glyph.ink.width + 1 - glyph.ink_left;
        const int from_top = blob.ink_top - glyph.ink_top;
        const int from_bottom = blob.ink_bottom - glyph.ink.height + 1 - glyph.ink_top;
        for (int base_x : {from_left, from_right}) {
            for (int base_y : {from_top, from_bottom}) {
                for (int dy = -fit_search; dy <= fit_search; ++dy) {
                    for (int dx = -fit_search; dx <= fit_search; ++dx) {
                        const int score =
                            overlap_score(blob, glyph, base_x + dx, base_y + dy, shot);
                        if (score > best.score) {
                            best.score = score;
                            best.x = base_x + dx;
                            best.y = base_y + dy;
                        }
                    }
                }
                if (!blob.hidden_in_part) {
                    break;
                }
            }
            if (!blob.hidden_in_part && from_left == from_right) {
                break;
            }
        }
        best.color = color;
        fits.push_back({best.score, best});
    }
    if (fits.empty()) {
        found_letter none;
        none.x = blob.ink_left;
        none.y = blob.ink_top;
        none.color = color;
        return none;
    }
    std::sort(fits.begin(), fits.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    found_letter result = fits[0].second;
    if (fits.size() > 1) {
        result.runner_up = fits[1].second.letter;
        result.runner_up_score = fits[1].first;
    }
    return result;
}

// A white area of the picture: where its top-left pixel is and how far white runs from there.
struct white_area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// True when the pixel at (col, row) is pure white; outside the picture nothing is.
bool white_at(const picture& shot, int col, int row) {
    return col >= 0 && row >= 0 && col < shot.width && row < shot.height &&
           contrast(shot.pixels[static_cast<std::size_t>(row) * shot.width + col]) == 0;
}

// Finds the game's window inside a compositor's whole output: the largest white area whose
// top-left pixel has no white left of it or above it. Its width is the white run along its top
// row and its height the white run down its left column: a letter never reaches the window's top
// row (the glyphs' ink starts below it) nor its left 100 columns, and around the window lie the
// compositor's frame, shadow or background, never pure white next to it. Inside the window a
// letter's corner can start a white run too, but never one as wide and tall as the window's own.
bool find_window_area(const picture& shot, white_area& found) {
    long best = 0;
    for (int row = 0; row < shot.height; ++row) {
        for (int col = 0; col < shot.width; ++col) {
            if (!white_at(shot, col, row) || white_at(shot, col - 1, row) ||
                white_at(shot, col, row - 1)) {
                continue;
            }
            int width = 0;
            while (white_at(shot, col + width, row)) {
                ++width;
            }
            int height = 0;
            while (white_at(shot, col, row + height)) {
                ++height;
            }
            if (static_cast<long>(width) * height > best) {
                best = static_cast<long>(width) * height;
                found = white_area{col, row, width, height};
            }
        }
    }
    return best > 0;
}

// Cuts the area out of the picture.
picture cut(const picture& shot, const white_area& area) {
    picture part;
    part.width = area.width;
    part.height = area.height;
    part.pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
    for (int row = area.top; row < area.top + area.height; ++row) {
        const auto start = shot.pixels.begin() + static_cast<std::ptrdiff_t>(row) * shot.width;
        part.pixels.insert(part.pixels.end(), start + area.left, start + area.left + area.width);
    }
    return part;
}

// Prints what a picture of the game shows, in the lines look prints after its time: the size, how
// much is white, any ink left of column 100, and every letter with its fit, colour and lowest row.
void print_reading(const picture& shot, const std::vector<glyph_template>& templates) {
    std::printf("size %d %d\n", shot.width, shot.height);
    long white = 0;
    long left_ink = 0;
    for (int i = 0; i < shot.width * shot.height; ++i) {
        if (contrast(shot.pixels[i]) == 0) {
            ++white;
        } else if (i % shot.width < letter_free_columns) {
            ++left_ink;
        }
    }
    std::printf("white %ld of %ld\n", white, static_cast<long>(shot.width) * shot.height);
    std::printf("left-strip-ink %ld\n", left_ink);
    for (const rgb& color : letter_colors(shot)) {
        const letter_blob blob = blob_of_color(shot, color);
        if (blob.ink_area == 0) {
            continue;
        }
        const found_letter found = identify(blob, color, templates, shot);
        std::printf("letter %c %d %d %d %c %d %d,%d,%d %d %d %d\n", found.letter, found.x, found.y,
                    found.score, found.runner_up, found.runner_up_score, color.r, color.g, color.b,
                    blob.ink_left, blob.ink_bottom, contrast(color));
    }
}

// Prints what one screenshot of the window shows: when it was taken, the window's size, how much
// of it is white, any ink left of column 100, and every letter with its fit, colour and lowest row.
// With inside set, the window is a compositor's output, and the game's window is first found in
// it (its place in the output is printed too); the whole output is saved.
void look(Display* display, Window window, const std::vector<glyph_template>& templates,
          const std::string& save_path, bool inside) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    picture shot;
    if (!grab_window(display, window, shot)) {
        return;
    }
    save_picture(shot, save_path);
    if (inside) {
        white_area area;
        if (!find_window_area(shot, area)) {
            std::printf("unreadable no-white-window\n");
            return;
        }
        shot = cut(shot, area);
        std::printf("at %d %d\n", area.left, area.top);
    }
    // The moment of the grab on the clock that Python's time.monotonic() reads.
    std::printf("time %ld.%06ld\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000);
    print_reading(shot, templates);
}

// serve FONT: answers "look WINDOW PICTURE.ppm" lines from standard input, each with the lines
// of one screenshot and then "end", so that the reference letters and the connection to the X
// server are made once for a whole test. "look-inside WINDOW PICTURE.ppm" reads the game's window
// inside a compositor's output window.
int serve(int argc, char** argv) {
    if (argc != 3) {
        fail("usage: e2e_tool serve FONT");
    }
    const std::vector<glyph_template> templates = render_templates(argv[2]);
    Display* display = open_display();
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char request[16];
        char window_text[64];
        char save_path[4000];
        if (std::sscanf(line, "%15s %63s %3999s", request, window_text, save_path) != 3 ||
            (std::strcmp(request, "look") != 0 && std::strcmp(request, "look-inside") != 0)) {
            fail(std::string{"unknown request: "} + line);
        }
        look(display, parse_window(window_text), templates, save_path,
             std::strcmp(request, "look-inside") == 0);
        std::printf("end\n");
        std::fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}

// keymap: prints, for every key code that types a letter or digit in the current layout, the
// key code and the lower-case symbol it types without modifiers.
int keymap(int argc, char**) {
    if (argc != 2) {
        fail("usage: e2e_tool keymap");
    }
    Display* display = open_display();
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    for (int code = 8; code <= 255; ++code) {
        const KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), state.group, 0);
        const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
        if (name != nullptr && std::strlen(name) == 1) {
            std::printf("%d %s\n", code, name);
        }
    }
    XCloseDisplay(display);
    return 0;
}

// window X Y W H: opens a plain grey window there, prints its id, and keeps it until the tool is
// ended or its standard input closes.
int plain_window(int argc, char** argv) {
    if (argc != 6) {
        fail("usage: e2e_tool window X Y WIDTH HEIGHT");
    }
    Display* display = open_display();
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), std::atoi(argv[2]), std::atoi(argv[3]),
        static_cast<unsigned>(std::atoi(argv[4])), static_cast<unsigned>(std::atoi(argv[5])), 0,
        BlackPixel(display, screen), 0x808080);
    XStoreName(display, window, "e2e plain window");
    XMapRaised(display, window);
    XSync(display, False);
    std::printf("%lu\n", static_cast<unsigned long>(window));
    std::fflush(stdout);
    char rest[64];
    while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}

// Reads a binary PPM file with 255 as its largest value, as a browser test saves a canvas; ends
// the tool when the file is not one.
picture read_picture(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        fail("cannot read " + path);
    }
    picture shot;
    int largest = 0;
    // The one white-space byte after the header's last number is read by the last %*c.
    if (std::fscanf(file, "P6 %d %d %d%*c", &shot.width, &shot.height, &largest) != 3 ||
        shot.width <= 0 || shot.height <= 0 || largest != 255) {
        std::fclose(file);
        fail("not a binary PPM picture with 255 levels: " + path);
    }
    const std::size_t count = static_cast<std::size_t>(shot.width) * shot.height;
    std::vector<unsigned char> bytes(count * 3);
    const bool complete = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!complete) {
        fail("the picture is cut short: " + path);
    }
    shot.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        shot.pixels[i] = rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    return shot;
}

// serve-files FONT: answers "read PICTURE.ppm" lines from standard input, each with the reading
// of that picture (saved by its taker, such as a browser test from a canvas) and then "end". No
// display is opened.
int serve_files(int argc, char** argv) {
    if (argc != 3) {
        fail("usage: e2e_tool serve-files FONT");
    }
    const std::vector<glyph_template> templates = render_templates(argv[2]);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char path[4000];
        if (std::sscanf(line, "read %3999s", path) != 1) {
            fail(std::string{"unknown request: "} + line);
        }
        print_reading(read_picture(path), templates);
        std::printf("end\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve") {
        return serve(argc, argv);
    }
    if (command == "keymap") {
        return keymap(argc, argv);
    }
    if (command == "window") {
        return plain_window(argc, argv);
    }
    if (command == "serve-files") {
        return serve_files(argc, argv);
    }
    fail("usage: e2e_tool serve|serve-files|keymap|window ...");
}
