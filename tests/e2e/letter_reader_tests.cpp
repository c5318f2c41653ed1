// letter_reader_tests.cpp: frames drawn by the game's own drawing code, read back by the letter
// reader that decides the end-to-end tests, and compared with what was drawn.
#include "front/font.h"
#include "front/frame.h"
#include "rules/game.h"
#include "rules/random_source.h"
#include "tests/e2e/letter_reader.h"
#include "tests/offscreen_sdl.h"
#include "tests/test_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What the end-to-end tests ask of a letter before they trust its reading (Letter.readable in
// harness.py): a fit of at least 800 thousandths, 60 more than the next-best capital, and ink no
// lower than row 590.
constexpr int readable_score = 800;
constexpr int readable_margin = 60;
constexpr int last_full_row = 590;

// The game's window.
constexpr int frame_width = 800;
constexpr int frame_height = 600;

falling_letter drawn(char word, int x, int y, rgb c) {
    return falling_letter{x, y, word, color_rgb{c.r, c.g, c.b}};
}

rgb color_of(const falling_letter& letter) {
    return rgb{letter.color.r, letter.color.g, letter.color.b};
}

// Where a letter's ink lies when it is drawn alone: the pixels at least half-way from white to
// its colour, as the reader's ink is defined, found here by the plainest scan.
struct ink_extent {
    int left;
    int bottom;
};

// Draws the letters with draw_frame on an offscreen surface of the window's size, with the
// reference letters rendered once from the font the game loads.
class drawn_frames : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(open_offscreen_sdl(font));
        std::string error;
        templates = render_templates(letter_font_path(), 80, error);
        ASSERT_EQ(templates.size(), 26U) << error;
    }
    static void TearDownTestSuite() { close_offscreen_sdl(font); }
    void SetUp() override {
        screen = SDL_CreateRGBSurfaceWithFormat(0, frame_width, frame_height, 32,
                                                SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
    }
    // The font is shared by every test: one that sized it for another scale and failed part way
    // must not leave the tests after it at that size.
    void TearDown() override {
        SDL_FreeSurface(screen);
        ASSERT_EQ(fit_letter_font(font, frame_width), 0) << TTF_GetError();
    }

    // The frame the game draws for these letters, oldest first, the oldest flashing when flash
    // is 1.
    picture frame_of(const std::vector<falling_letter>& letters, int flash = 0) {
        typing_game game{};
        game.state = state_playing;
        game.flash = flash;
        game.arr = letters;
        draw_frame(screen, font, game);
        picture shot;
        shot.width = screen->w;
        shot.height = screen->h;
        shot.pixels.reserve(static_cast<std::size_t>(shot.width) * shot.height);
        for (int y = 0; y < screen->h; ++y) {
            for (int x = 0; x < screen->w; ++x) {
                shot.pixels.push_back(pixel_at(screen, x, y));
            }
        }
        return shot;
    }

    ink_extent ink_alone(const falling_letter& letter) {
        const picture shot = frame_of({letter});
        const int full = contrast(color_of(letter));
        ink_extent extent{frame_width, -1};
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                if (2 * contrast(shot.pixels[static_cast<std::size_t>(y) * shot.width + x]) >=
                    full) {
                    extent.left = std::min(extent.left, x);
                    extent.bottom = std::max(extent.bottom, y);
                }
            }
        }
        return extent;
    }

    static TTF_Font* font;
    static std::vector<glyph_template> templates;
    SDL_Surface* screen = nullptr;
};

TTF_Font* drawn_frames::font = nullptr;
std::vector<glyph_template> drawn_frames::templates;

// How much of a drawn letter shows, and so how much its reading must give.
enum class shown {
    // Every check, and a fit the end-to-end tests trust.
    whole,
    // Another letter overlaps it: its capital and place, but the part that tells it from a
    // like capital may be hidden, and its ink's extent may end at the other letter's edge.
    hidden_in_part,
    // The bottom edge cuts it: its capital and place, and ink down to the last row, so that the
    // tests never trust it.
    cut_off,
    // Little more than its top shows: its place and ink down to the last row; the capital may be
    // any that starts alike.
    top_only,
};

struct shown_letter {
    falling_letter letter;
    shown how;
};

// Checks that the reading holds each drawn letter once, found by its colour, as its promise
// says, and nothing else.
void expect_read_as_drawn(const letter_reading& reading, const std::vector<shown_letter>& letters,
                          const std::vector<ink_extent>& ink, const std::string& what) {
    EXPECT_EQ(reading.letters.size(), letters.size()) << what << ": letters read";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const falling_letter& letter = letters[i].letter;
        const shown how = letters[i].how;
        const std::string name = what + ", " + static_cast<char>(letter.word);
        // Of the letters read in its colour, the one nearest to it: two may share a colour.
        auto found = reading.letters.end();
        for (auto f = reading.letters.begin(); f != reading.letters.end(); ++f) {
            auto distance = [&](const found_letter& g) {
                return std::abs(g.x - letter.x) + std::abs(g.y - letter.y);
            };
            if (f->color == color_of(letter) &&
                (found == reading.letters.end() || distance(*f) < distance(*found))) {
                found = f;
            }
        }
        if (found == reading.letters.end()) {
            ADD_FAILURE() << name << ": no letter of colour " << color_of(letter) << " was read";
            continue;
        }
        EXPECT_EQ(found->x, letter.x) << name;
        EXPECT_EQ(found->y, letter.y) << name;
        if (how != shown::top_only) {
            EXPECT_EQ(found->letter, letter.word) << name;
        }
        if (how != shown::hidden_in_part) {
            EXPECT_EQ(found->ink_left, ink[i].left) << name;
        }
        if (how == shown::whole) {
            EXPECT_EQ(found->ink_bottom, ink[i].bottom) << name;
            EXPECT_LE(found->ink_bottom, last_full_row) << name << ": the case cuts no letter";
            EXPECT_GE(found->score, readable_score) << name;
            EXPECT_GE(found->score - found->runner_up_score, readable_margin)
                << name << " against " << found->runner_up;
        }
        if (how == shown::cut_off || how == shown::top_only) {
            EXPECT_EQ(found->ink_bottom, frame_height - 1) << name;
        }
    }
}

// The letters as drawn, oldest first.
std::vector<falling_letter> drawn_letters(const std::vector<shown_letter>& letters) {
    std::vector<falling_letter> plain;
    plain.reserve(letters.size());
    for (const shown_letter& letter : letters) {
        plain.push_back(letter.letter);
    }
    return plain;
}

TEST_F(drawn_frames, reads_back_every_letter_the_game_drew) {
    struct frame_case {
        const char* what;
        std::vector<shown_letter> letters;
    };
    constexpr shown whole = shown::whole;
    constexpr shown hidden = shown::hidden_in_part;
    const frame_case cases[] = {
        {"letters at known places",
         {{drawn('A', 150, 40, {20, 40, 160}), whole},
          {drawn('W', 400, 250, {200, 20, 20}), whole},
          {drawn('Q', 620, 470, {10, 130, 40}), whole},
          {drawn('I', 700, 120, {90, 0, 140}), whole},
          {drawn('T', 400, 0, {250, 240, 10}), whole}}},
        {"every other capital", {{drawn('B', 100, 100, {0, 0, 0}), whole},
                                 {drawn('C', 180, 100, {60, 0, 0}), whole},
                                 {drawn('D', 260, 100, {0, 60, 0}), whole},
                                 {drawn('E', 340, 100, {0, 0, 60}), whole},
                                 {drawn('F', 420, 100, {60, 60, 0}), whole},
                                 {drawn('G', 500, 100, {0, 60, 60}), whole},
                                 {drawn('H', 580, 100, {60, 0, 60}), whole},
                                 {drawn('J', 660, 100, {120, 0, 0}), whole},
                                 {drawn('K', 100, 250, {0, 120, 0}), whole},
                                 {drawn('L', 180, 250, {0, 0, 120}), whole},
                                 {drawn('M', 260, 250, {120, 120, 0}), whole},
                                 {drawn('N', 350, 250, {0, 120, 120}), whole},
                                 {drawn('O', 440, 250, {120, 0, 120}), whole},
                                 {drawn('P', 530, 250, {180, 0, 0}), whole},
                                 {drawn('R', 620, 250, {0, 180, 0}), whole},
                                 {drawn('S', 100, 400, {0, 0, 180}), whole},
                                 {drawn('U', 180, 400, {180, 90, 0}), whole},
                                 {drawn('V', 260, 400, {0, 90, 180}), whole},
                                 {drawn('X', 350, 400, {90, 0, 180}), whole},
                                 {drawn('Y', 440, 400, {180, 0, 90}), whole},
                                 {drawn('Z', 530, 400, {0, 180, 90}), whole}}},
        {"two overlapping side by side, the newer drawn over the older",
         {{drawn('O', 300, 200, {200, 40, 40}), hidden},
          {drawn('X', 335, 215, {30, 60, 200}), hidden}}},
        {"two overlapping, the newer 40 rows above the older",
         {{drawn('M', 300, 200, {0, 0, 0}), hidden}, {drawn('N', 300, 160, {250, 0, 0}), hidden}}},
        // Seen in play: the newer yellow-green is near a blend of the older one with white, so
        // its solid pixels and its rim pass for the older letter's ink.
        {"two overlapping, the newer one second above in a colour close to the older's",
         {{drawn('H', 689, 97, {183, 233, 35}), hidden},
          {drawn('U', 700, 48, {196, 237, 63}), hidden}}},
        // Seen in play: the flashing letter took, within a step of rounding, another's colour.
        {"two apart in one colour",
         {{drawn('K', 245, 494, {187, 228, 231}), whole},
          {drawn('X', 322, 445, {187, 228, 231}), whole}}},
        {"two drawn at one place, the newer hiding the older's stem",
         {{drawn('B', 300, 200, {0, 0, 0}), hidden}, {drawn('P', 300, 200, {0, 0, 250}), hidden}}},
        {"one cut off at the bottom, above it a whole one",
         {{drawn('M', 300, 540, {40, 40, 40}), shown::cut_off},
          {drawn('K', 500, 300, {0, 100, 200}), whole}}},
        {"three cut off at the bottom, one to its top",
         {{drawn('S', 100, 545, {0, 150, 0}), shown::cut_off},
          {drawn('Z', 700, 560, {150, 150, 0}), shown::cut_off},
          {drawn('L', 400, 575, {150, 0, 150}), shown::top_only}}},
        {"a pale colour at the least contrast the tests read",
         {{drawn('R', 250, 300, {215, 235, 250}), whole}}},
        {"an empty frame", {}},
    };
    for (const frame_case& c : cases) {
        std::vector<ink_extent> ink;
        ink.reserve(c.letters.size());
        for (const shown_letter& letter : c.letters) {
            ink.push_back(ink_alone(letter.letter));
        }
        const letter_reading reading = read_letters(frame_of(drawn_letters(c.letters)), templates);
        EXPECT_EQ(reading.width, frame_width) << c.what;
        EXPECT_EQ(reading.height, frame_height) << c.what;
        EXPECT_EQ(reading.left_strip_ink, 0) << c.what;
        if (c.letters.empty()) {
            EXPECT_EQ(reading.white, static_cast<long>(frame_width) * frame_height) << c.what;
        } else {
            EXPECT_LT(reading.white, static_cast<long>(frame_width) * frame_height) << c.what;
        }
        expect_read_as_drawn(reading, c.letters, ink, c.what);
    }
}

TEST_F(drawn_frames, counts_ink_left_of_column_100_where_no_letter_belongs) {
    const std::vector<shown_letter> letters = {{drawn('H', 30, 200, {0, 0, 0}), shown::whole}};
    const letter_reading reading = read_letters(frame_of(drawn_letters(letters)), templates);
    EXPECT_GT(reading.left_strip_ink, 0);
    expect_read_as_drawn(reading, letters, {ink_alone(letters[0].letter)}, "left of column 100");
}

TEST_F(drawn_frames, finds_the_game_window_inside_a_compositor_output) {
    const std::vector<shown_letter> letters = {{drawn('G', 120, 30, {0, 90, 0}), shown::whole},
                                               {drawn('V', 600, 400, {100, 0, 0}), shown::whole}};
    const picture window = frame_of(drawn_letters(letters));
    // A grey desktop with a white title bar above the window, which is white but much smaller.
    constexpr int left = 57;
    constexpr int top = 83;
    constexpr int title_height = 24;
    picture output;
    output.width = 1024;
    output.height = 768;
    output.pixels.assign(static_cast<std::size_t>(output.width) * output.height, rgb{90, 90, 90});
    for (int y = top - title_height; y < top - 1; ++y) {
        for (int x = left; x < left + frame_width; ++x) {
            output.pixels[static_cast<std::size_t>(y) * output.width + x] = rgb{255, 255, 255};
        }
    }
    for (int y = 0; y < frame_height; ++y) {
        std::copy_n(
            window.pixels.begin() + static_cast<std::ptrdiff_t>(y) * frame_width, frame_width,
            output.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * output.width + left);
    }

    white_area area;
    ASSERT_TRUE(find_window_area(output, area));
    EXPECT_EQ(area.left, left);
    EXPECT_EQ(area.top, top);
    EXPECT_EQ(area.width, frame_width);
    EXPECT_EQ(area.height, frame_height);
    expect_read_as_drawn(read_letters(cut(output, area), templates), letters,
                         {ink_alone(letters[0].letter), ink_alone(letters[1].letter)},
                         "inside an output");
}

// Returns the picture of a surface.
picture picture_of(SDL_Surface* surface) {
    picture shot;
    shot.width = surface->w;
    shot.height = surface->h;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            shot.pixels.push_back(pixel_at(surface, x, y));
        }
    }
    return shot;
}

// Returns the picture twice as wide and high, each new pixel the average of the four pixels of
// the smaller one nearest to its centre weighted by nearness (3:1 each way): the bilinear
// stretch a compositor or browser makes of a frame drawn at scale 1.
picture stretched_twice(const picture& small) {
    picture big;
    big.width = 2 * small.width;
    big.height = 2 * small.height;
    big.pixels.resize(static_cast<std::size_t>(big.width) * big.height);
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, small.width - 1);
        y = std::clamp(y, 0, small.height - 1);
        return small.pixels[static_cast<std::size_t>(y) * small.width + x];
    };
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            const int sx = x / 2;
            const int sy = y / 2;
            const int nx = x % 2 == 0 ? sx - 1 : sx + 1;
            const int ny = y % 2 == 0 ? sy - 1 : sy + 1;
            const rgb a = at(sx, sy);
            const rgb b = at(nx, sy);
            const rgb c = at(sx, ny);
            const rgb d = at(nx, ny);
            auto mix = [](int pa, int pb, int pc, int pd) {
                return (9 * pa + 3 * pb + 3 * pc + pd + 8) / 16;
            };
            big.pixels[static_cast<std::size_t>(y) * big.width + x] =
                rgb{mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
        }
    }
    return big;
}

// The rim a letter drawn at the picture's own scale may show beyond its reference's: blending
// over white rounds a pixel or two either way (thousandths of a pixel).
constexpr int rim_slack = 400;

TEST_F(drawn_frames, reads_frames_drawn_at_a_scale_at_that_scale) {
    // Each frame size with where the letters land, worked out by hand: their places times the
    // scale, halves rounded up.
    struct scale_case {
        const char* what;
        int w;
        int h;
        int point_size;
        int a_x;
        int a_y;
        int w_x;
        int w_y;
    };
    const scale_case cases[] = {
        {"scale 1", 800, 600, 80, 151, 41, 401, 251},
        {"scale 1.25", 1000, 750, 100, 189, 51, 501, 314},
        {"scale 1.5", 1200, 900, 120, 227, 62, 602, 377},
        {"scale 2", 1600, 1200, 160, 302, 82, 802, 502},
    };
    const std::vector<falling_letter> letters = {drawn('A', 151, 41, {20, 40, 160}),
                                                 drawn('W', 401, 251, {200, 20, 20})};
    for (const scale_case& c : cases) {
        EXPECT_EQ(point_size_for_width(c.w), c.point_size) << c.what;
        std::string error;
        const std::vector<glyph_template> scaled =
            render_templates(letter_font_path(), c.point_size, error);
        ASSERT_EQ(scaled.size(), 26U) << c.what << ": " << error;
        SDL_Surface* frame =
            SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(fit_letter_font(font, c.w), 0);
        typing_game game{};
        game.state = state_playing;
        game.arr = letters;
        draw_frame(frame, font, game);
        const letter_reading reading = read_letters(picture_of(frame), scaled);
        SDL_FreeSurface(frame);
        ASSERT_EQ(reading.letters.size(), 2U) << c.what;
        EXPECT_EQ(reading.left_strip_ink, 0) << c.what;
        const struct {
            char letter;
            int x;
            int y;
        } expected[] = {{'A', c.a_x, c.a_y}, {'W', c.w_x, c.w_y}};
        for (const auto& e : expected) {
            const auto found =
                std::find_if(reading.letters.begin(), reading.letters.end(),
                             [&](const found_letter& f) { return f.letter == e.letter; });
            ASSERT_NE(found, reading.letters.end()) << c.what << ", " << e.letter;
            EXPECT_EQ(found->x, e.x) << c.what << ", " << e.letter;
            EXPECT_EQ(found->y, e.y) << c.what << ", " << e.letter;
            EXPECT_GE(found->score, readable_score) << c.what << ", " << e.letter;
            EXPECT_GT(found->rim, 0) << c.what << ", " << e.letter;
            EXPECT_LE(found->rim, found->reference_rim + rim_slack)
                << c.what << ", " << e.letter << ": drawn at full density";
        }
    }
}

TEST_F(drawn_frames, a_letter_over_another_in_a_shade_of_its_colour_leaves_its_rim_alone) {
    // Letters fall 50 units apart and stand about 60 high, so in one column the newer one's
    // bottom lies over the older one's top. Where one's colour is near a blend of the other's
    // with white, its solid pixels must not be taken for the other's rim: these pairs, met in
    // play at scale 2, read rims of 4 pixels against the reference's 1.2.
    struct pair_case {
        const char* what;
        rgb older;
        rgb newer;
    };
    const pair_case cases[] = {
        {"the newer a pale shade of the older", {238, 84, 78}, {241, 217, 234}},
        {"the newer a paler blue", {11, 3, 130}, {129, 147, 177}},
    };
    constexpr int width = 1600;
    std::string error;
    const std::vector<glyph_template> scaled = render_templates(letter_font_path(), 160, error);
    ASSERT_EQ(scaled.size(), 26U) << error;
    ASSERT_EQ(fit_letter_font(font, width), 0);
    for (const pair_case& c : cases) {
        SDL_Surface* frame =
            SDL_CreateRGBSurfaceWithFormat(0, width, 1200, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(frame, nullptr);
        typing_game game{};
        game.state = state_playing;
        game.arr = {drawn('Z', 379, 163, c.older), drawn('V', 381, 114, c.newer)};
        draw_frame(frame, font, game);
        const letter_reading reading = read_letters(picture_of(frame), scaled);
        SDL_FreeSurface(frame);
        int trusted = 0;
        for (const found_letter& found : reading.letters) {
            if (found.score < readable_score ||
                found.score - found.runner_up_score < readable_margin) {
                continue;
            }
            ++trusted;
            EXPECT_LE(found.rim, found.reference_rim + rim_slack)
                << c.what << ", " << found.letter << ": rim " << found.rim << " against "
                << found.reference_rim;
        }
        EXPECT_GT(trusted, 0) << c.what << ": no letter read with a fit the tests trust";
    }
}

TEST_F(drawn_frames, a_frame_stretched_from_scale_1_shows_a_wider_rim) {
    // What a player sees where the desktop stretches an 800 x 600 frame: the letters' places may
    // even be right, but each edge is blurred over about two device pixels.
    const std::vector<falling_letter> letters = {drawn('A', 151, 41, {20, 40, 160}),
                                                 drawn('W', 401, 251, {200, 20, 20}),
                                                 drawn('H', 600, 400, {0, 0, 0})};
    const picture big = stretched_twice(frame_of(letters));
    std::string error;
    const std::vector<glyph_template> scaled = render_templates(letter_font_path(), 160, error);
    ASSERT_EQ(scaled.size(), 26U) << error;
    const letter_reading reading = read_letters(big, scaled);
    ASSERT_EQ(reading.letters.size(), 3U);
    for (const found_letter& found : reading.letters) {
        EXPECT_GT(found.rim, found.reference_rim + rim_slack)
            << found.letter << ": rim " << found.rim << " against " << found.reference_rim;
    }
}

// Writes the picture as a binary PPM, for a failure's sake.
void save_ppm(const picture& shot, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << shot.width << ' ' << shot.height << "\n255\n";
    for (const rgb& p : shot.pixels) {
        out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
    }
}

// Returns the environment variable's value as a number, or fallback where it is not set.
std::uint64_t number_from_environment(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value == nullptr ? fallback : std::strtoull(value, nullptr, 10);
}

TEST_F(drawn_frames, reads_every_frame_of_played_games_as_the_end_to_end_checks_need) {
    // Whole games as the game plays them, without a key pressed: random letters in random
    // colours, one a second, overlapping where they fall in one column, the oldest flashing.
    // A frame is read as the end-to-end tests read a screenshot, and what they trust must be
    // what was drawn: every letter found at its place, as many letters as drawn, and a letter
    // they would trust never a wrong one. KEYFALL_READER_GAMES games from the seed
    // KEYFALL_READER_SEED on (one by default, so that the suite stays short); each failing
    // frame is kept as reader-seed-SEED-TIME.ppm in the working folder.
    const std::uint64_t games = number_from_environment("KEYFALL_READER_GAMES", 1);
    const std::uint64_t first_seed = number_from_environment("KEYFALL_READER_SEED", 1);
    // A frame is read every 130 ms of the game's clock, a step that meets every phase of the
    // one-second cycle of new letters.
    constexpr std::uint64_t look_every_ms = 130;
    // Letters whose ink reaches below this row may be cut off, and the checks leave them alone.
    constexpr int last_top = last_full_row - 80;
    int frames = 0;
    for (std::uint64_t seed = first_seed; seed < first_seed + games; ++seed) {
        seed_random(seed);
        typing_game game = start_game(0);
        for (std::uint64_t now = 0; game.state == state_playing; now += look_every_ms) {
            for (std::uint64_t t = now - std::min(now, look_every_ms); t <= now; ++t) {
                advance_clock(game, t);
            }
            if (std::any_of(game.arr.begin(), game.arr.end(),
                            [&](const falling_letter& l) { return l.y > last_top; })) {
                break;
            }
            const picture shot = frame_of(game.arr, game.flash);
            const letter_reading reading = read_letters(shot, templates);
            ++frames;
            const std::string where =
                "seed " + std::to_string(seed) + " at " + std::to_string(now) + " ms";
            bool right = reading.letters.size() == game.arr.size();
            EXPECT_EQ(reading.letters.size(), game.arr.size()) << where << ": letters read";
            for (const falling_letter& letter : game.arr) {
                const bool found = std::any_of(
                    reading.letters.begin(), reading.letters.end(), [&](const found_letter& f) {
                        return f.letter == letter.word && f.x == letter.x && f.y == letter.y;
                    });
                right = right && found;
                EXPECT_TRUE(found) << where << ": " << static_cast<char>(letter.word) << " at ("
                                   << letter.x << ", " << letter.y << ") was not read";
            }
            for (const found_letter& f : reading.letters) {
                if (f.score < readable_score || f.score - f.runner_up_score < readable_margin) {
                    continue;
                }
                const bool drawn_so =
                    std::any_of(game.arr.begin(), game.arr.end(), [&](const falling_letter& l) {
                        return f.letter == l.word && f.x == l.x && f.y == l.y;
                    });
                right = right && drawn_so;
                EXPECT_TRUE(drawn_so) << where << ": read " << f.letter << " at (" << f.x << ", "
                                      << f.y << "), fit " << f.score << ", which was not drawn";
            }
            if (!right) {
                save_ppm(shot, "reader-seed-" + std::to_string(seed) + "-" + std::to_string(now) +
                                   ".ppm");
            }
        }
    }
    EXPECT_GT(frames, 0);
}

} // namespace
