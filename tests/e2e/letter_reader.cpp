// letter_reader.cpp: each letter is found by its own colour, then named by the reference capital
// whose ink overlaps its ink best, leaving out where another letter or the window's edge hides it.
#include "tests/e2e/letter_reader.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

// The game draws its letters at this point size with SDL_ttf at scale 1, in a window this wide.
constexpr int letter_point_size = 80;
constexpr int unscaled_width = 800;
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
// Two letters of one colour are told apart when their cores lie further apart than this: more
// than any gap inside a capital's strokes, less than the room between two letters in play.
constexpr int letter_gap = 20;
// Columns left of this are never reached by a letter, whose left edge is at least 100.
constexpr int letter_free_columns = 100;
// A letter image is about 100 pixels square at scale 1; its ink is looked for this far around
// the pixels of its exact colour, so that the whole image of a letter fitted there is inside.
constexpr int blob_margin = 40;
// The largest coverage: a pixel wholly inside the glyph.
constexpr int full_coverage = 255;
// How far a letter's antialiased rim reaches beyond its solid pixels at scale 1, with a pixel to
// spare: the references' rims are about 1.2 pixels wide.
constexpr int rim_reach = 2;

// Returns a length of the picture at scale 1 in pixels of a picture width pixels wide, rounded.
int scaled(int length, int width) {
    return (length * width + unscaled_width / 2) / unscaled_width;
}

// What a pixel on a line across a letter's edge is: white background, the letter's solid colour,
// a blend of the two (its antialiased rim), or anything else.
enum class edge_kind { white, blend, solid, other };

// Sums, into sum and count, the runs of blend pixels that lie between a white and a solid pixel
// along the line: every crossing of the letter's edge, a run of 0 where the edge falls between
// two pixels.
void add_rims(const std::vector<edge_kind>& line, long& sum, long& count) {
    edge_kind run_from = edge_kind::other;
    int run = 0;
    for (const edge_kind kind : line) {
        if (kind == edge_kind::blend) {
            ++run;
            continue;
        }
        if (kind != edge_kind::other && run_from != edge_kind::other && kind != run_from) {
            sum += run;
            ++count;
        }
        run_from = kind;
        run = 0;
    }
}

// Returns the average run of add_rims over every row and column of a width x height box whose
// pixels kind_of(col, row) tells, in thousandths of a pixel; 0 when no edge is crossed.
template <typename F> int rim_width(int width, int height, F kind_of) {
    long sum = 0;
    long count = 0;
    std::vector<edge_kind> line;
    for (int row = 0; row < height; ++row) {
        line.clear();
        for (int col = 0; col < width; ++col) {
            line.push_back(kind_of(col, row));
        }
        add_rims(line, sum, count);
    }
    for (int col = 0; col < width; ++col) {
        line.clear();
        for (int row = 0; row < height; ++row) {
            line.push_back(kind_of(col, row));
        }
        add_rims(line, sum, count);
    }
    return count == 0 ? 0 : static_cast<int>(sum * 1000 / count);
}

// Coverage of one pixel of an ARGB8888 surface.
int alpha_at(const SDL_Surface* image, int col, int row) {
    const auto* line = reinterpret_cast<const Uint32*>(
        static_cast<const Uint8*>(image->pixels) + static_cast<std::ptrdiff_t>(row) * image->pitch);
    return static_cast<int>(line[col] >> 24);
}

// Adds the letter's template, cut from its image, to templates; false when the image has no ink.
bool ink_template(const SDL_Surface* image, char letter, std::vector<glyph_template>& templates) {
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
        return false;
    }
    glyph_template glyph;
    glyph.letter = letter;
    glyph.ink_left = left;
    glyph.ink_top = top;
    glyph.ink.width = right - left + 1;
    glyph.ink.height = bottom - top + 1;
    glyph.rim = rim_width(image->w, image->h, [&](int col, int row) {
        const int alpha = alpha_at(image, col, row);
        return alpha == 0               ? edge_kind::white
               : alpha == full_coverage ? edge_kind::solid
                                        : edge_kind::blend;
    });
    glyph.ink.on.resize(static_cast<std::size_t>(glyph.ink.width) * glyph.ink.height);
    for (int row = 0; row < glyph.ink.height; ++row) {
        for (int col = 0; col < glyph.ink.width; ++col) {
            glyph.ink.on[static_cast<std::size_t>(row) * glyph.ink.width + col] =
                alpha_at(image, left + col, top + row) >= half_coverage ? 1 : 0;
        }
    }
    templates.push_back(glyph);
    return true;
}

// Returns how many pixels of its own colour the thinnest letter has in a picture width pixels
// wide: they grow with the square of the scale.
long min_letter_pixels(int width) {
    return static_cast<long>(min_core_pixels) * width * width /
           (static_cast<long>(unscaled_width) * unscaled_width);
}

// True when both colours agree within the rounding of blending on every channel.
bool same_color(const rgb& a, const rgb& b) {
    return std::abs(a.r - b.r) <= same_color_tolerance &&
           std::abs(a.g - b.g) <= same_color_tolerance &&
           std::abs(a.b - b.b) <= same_color_tolerance;
}

// Returns the colours that fill many pixels: each is one letter's colour in this frame.
std::vector<rgb> letter_colors(const picture& shot) {
    const long min_pixels = min_letter_pixels(shot.width);
    std::map<std::uint32_t, int> counts;
    for (const rgb& p : shot.pixels) {
        if (contrast(p) > 0) {
            ++counts[static_cast<std::uint32_t>(p.r << 16 | p.g << 8 | p.b)];
        }
    }
    std::vector<std::pair<int, rgb>> common;
    for (const auto& [key, count] : counts) {
        if (count >= min_pixels / 4) {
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
        if (count >= min_pixels) {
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

// Marks as foreign, in the kinds of a box of the picture, every pixel of another letter's colour
// and every pixel its rim may reach that is neither white nor c. Where the other colour is close
// to a blend of c with white, its solid pixels and its rim would pass for c's ink and join this
// letter's blob: a newer yellow-green letter over an older one was read as part of it.
void mark_other_letters(const picture& shot, const rgb& c, const std::vector<rgb>& others, int left,
                        int top, int w, int h, std::vector<pixel_kind>& kinds) {
    const int reach = std::max(1, scaled(rim_reach, shot.width));
    auto pixel = [&](int col, int row) -> const rgb& {
        return shot.pixels[static_cast<std::size_t>(top + row) * shot.width + left + col];
    };
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const rgb& p = pixel(col, row);
            const bool other =
                !same_color(p, c) && std::any_of(others.begin(), others.end(), [&](const rgb& o) {
                    return !same_color(o, c) && same_color(p, o);
                });
            if (!other) {
                continue;
            }
            for (int r = std::max(0, row - reach); r <= std::min(h - 1, row + reach); ++r) {
                for (int k = std::max(0, col - reach); k <= std::min(w - 1, col + reach); ++k) {
                    const rgb& q = pixel(k, r);
                    if (contrast(q) != 0 && !same_color(q, c)) {
                        kinds[static_cast<std::size_t>(r) * w + k] = pixel_kind::foreign;
                    }
                }
            }
        }
    }
}

// The core pixels of one letter of a colour (indices into the picture) and their box.
struct core_group {
    std::vector<int> pixels;
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

// Returns the core pixels of colour c in groups, one for each letter drawn in it: two letters may
// take one colour (the flashing one takes a fresh colour each frame), but the cores of one letter
// lie within a stroke's width of each other and two letters' far apart. Groups too small to be a
// letter are left out.
std::vector<core_group> core_groups(const picture& shot, const rgb& c) {
    const int gap = scaled(letter_gap, shot.width);
    std::vector<core_group> groups;
    for (int i = 0; i < shot.width * shot.height; ++i) {
        if (!is_core(shot, i, c)) {
            continue;
        }
        const int col = i % shot.width;
        const int row = i / shot.width;
        // Pixels come row by row, so a group near this one has its box within the gap.
        core_group* home = nullptr;
        for (core_group& group : groups) {
            if (col >= group.left - gap && col <= group.right + gap && row <= group.bottom + gap) {
                home = &group;
                break;
            }
        }
        if (home == nullptr) {
            groups.emplace_back();
            home = &groups.back();
            home->left = home->right = col;
            home->top = home->bottom = row;
        }
        home->pixels.push_back(i);
        home->left = std::min(home->left, col);
        home->right = std::max(home->right, col);
        home->bottom = std::max(home->bottom, row);
    }
    // A letter whose strokes first show apart (a V's or a W's tops) starts as two groups; they
    // join where their boxes come within the gap.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t a = 0; a < groups.size() && !joined; ++a) {
            for (std::size_t b = a + 1; b < groups.size() && !joined; ++b) {
                core_group& one = groups[a];
                const core_group& two = groups[b];
                if (two.left <= one.right + gap && one.left <= two.right + gap &&
                    two.top <= one.bottom + gap && one.top <= two.bottom + gap) {
                    one.pixels.insert(one.pixels.end(), two.pixels.begin(), two.pixels.end());
                    one.left = std::min(one.left, two.left);
                    one.right = std::max(one.right, two.right);
                    one.top = std::min(one.top, two.top);
                    one.bottom = std::max(one.bottom, two.bottom);
                    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(b));
                    joined = true;
                }
            }
        }
    }
    const long min_pixels = min_letter_pixels(shot.width) / 4;
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [&](const core_group& g) {
                                    return static_cast<long>(g.pixels.size()) < min_pixels;
                                }),
                 groups.end());
    std::sort(groups.begin(), groups.end(), [](const core_group& a, const core_group& b) {
        return a.pixels.size() > b.pixels.size();
    });
    return groups;
}

// Returns the blob of the letter of colour c whose core is group; the other letters' colours,
// others, mark where they may hide it.
letter_blob blob_of_group(const picture& shot, const rgb& c, const core_group& group,
                          const std::vector<rgb>& others) {
    const int margin = scaled(blob_margin, shot.width);
    letter_blob blob;
    blob.left = std::max(0, group.left - margin);
    blob.top = std::max(0, group.top - margin);
    blob.width = std::min(shot.width - 1, group.right + margin) - blob.left + 1;
    blob.height = std::min(shot.height - 1, group.bottom + margin) - blob.top + 1;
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
        }
    }
    mark_other_letters(shot, c, others, blob.left, blob.top, w, h, kinds);
    for (const int pixel : group.pixels) {
        const int i = (pixel / shot.width - blob.top) * w + pixel % shot.width - blob.left;
        if (kinds[i] == pixel_kind::ink) {
            reached[i] = 1;
            stack.push_back(i);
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
    const int width_slack = scaled(max_width_difference, shot.width);
    const int search = scaled(fit_search, shot.width);
    std::vector<std::pair<int, found_letter>> fits;
    for (const glyph_template& glyph : templates) {
        // A letter shows all of its width unless another letter hides some of it.
        const int narrower = glyph.ink.width - blob_width;
        if (narrower < -width_slack || (narrower > width_slack && !blob.hidden_in_part)) {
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
                for (int dy = -search; dy <= search; ++dy) {
                    for (int dx = -search; dx <= search; ++dx) {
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
        best.reference_rim = glyph.rim;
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

// True when the pixel at (col, row) is pure white; outside the picture nothing is.
bool white_at(const picture& shot, int col, int row) {
    return col >= 0 && row >= 0 && col < shot.width && row < shot.height &&
           contrast(shot.pixels[static_cast<std::size_t>(row) * shot.width + col]) == 0;
}

// Returns the letter the blob of colour color shows, with its ink's extent and its rim.
found_letter read_blob(const picture& shot, const letter_blob& blob, const rgb& color,
                       const std::vector<rgb>& colors,
                       const std::vector<glyph_template>& templates) {
    found_letter found = identify(blob, color, templates, shot);
    found.ink_left = blob.ink_left;
    found.ink_bottom = blob.ink_bottom;
    found.rim = rim_width(blob.width, blob.height, [&](int col, int row) {
        const rgb& p =
            shot.pixels[static_cast<std::size_t>(blob.top + row) * shot.width + blob.left + col];
        if (contrast(p) == 0) {
            return edge_kind::white;
        }
        if (same_color(p, color)) {
            return edge_kind::solid;
        }
        // A letter drawn over this one in a paler shade of its colour would pass for its
        // blend: its solid pixels are another letter's, never this one's rim.
        const bool another_letter = std::any_of(colors.begin(), colors.end(),
                                                [&](const rgb& c) { return same_color(p, c); });
        if (another_letter || classify(p, color) == pixel_kind::foreign) {
            return edge_kind::other;
        }
        return edge_kind::blend;
    });
    return found;
}

} // namespace

int point_size_for_width(int width) {
    return scaled(letter_point_size, width);
}

// Each glyph is kept as its half-coverage mask cut to its ink, with where that ink lies in the
// image, as the letters in the picture are matched by their ink alone.
std::vector<glyph_template> render_templates(const std::string& font_path, int point_size,
                                             std::string& error) {
    if (TTF_Init() != 0) {
        error = std::string{"cannot start SDL_ttf: "} + TTF_GetError();
        return {};
    }
    TTF_Font* font = TTF_OpenFont(font_path.c_str(), point_size);
    if (font == nullptr) {
        error = "cannot open the reference font " + font_path + ": " + TTF_GetError();
        TTF_Quit();
        return {};
    }
    std::vector<glyph_template> templates;
    for (char letter = 'A'; letter <= 'Z' && error.empty(); ++letter) {
        SDL_Surface* rendered =
            TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(letter), SDL_Color{0, 0, 0, 255});
        SDL_Surface* image = rendered == nullptr
                                 ? nullptr
                                 : SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
        if (image == nullptr) {
            error = std::string{"cannot render the reference letter "} + letter;
        } else if (!ink_template(image, letter, templates)) {
            error = std::string{"the reference letter has no ink: "} + letter;
        }
        SDL_FreeSurface(image);
        SDL_FreeSurface(rendered);
    }
    TTF_CloseFont(font);
    TTF_Quit();
    if (!error.empty()) {
        templates.clear();
    }
    return templates;
}

int contrast(const rgb& p) {
    return std::max({255 - p.r, 255 - p.g, 255 - p.b});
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

letter_reading read_letters(const picture& shot, const std::vector<glyph_template>& templates) {
    letter_reading reading;
    reading.width = shot.width;
    reading.height = shot.height;
    const int free_columns = scaled(letter_free_columns, shot.width);
    for (int i = 0; i < shot.width * shot.height; ++i) {
        if (contrast(shot.pixels[i]) == 0) {
            ++reading.white;
        } else if (i % shot.width < free_columns) {
            ++reading.left_strip_ink;
        }
    }
    const std::vector<rgb> colors = letter_colors(shot);
    for (const rgb& color : colors) {
        for (const core_group& group : core_groups(shot, color)) {
            const letter_blob blob = blob_of_group(shot, color, group, colors);
            if (blob.ink_area == 0) {
                continue;
            }
            reading.letters.push_back(read_blob(shot, blob, color, colors, templates));
        }
    }
    return reading;
}
