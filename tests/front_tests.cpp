// front_tests.cpp: frame drawing and the main loop under SDL's dummy video driver.
#include "front/font.h"
#include "front/frame.h"
#include "front/loop.h"
#include "rules/random_source.h"
#include "tests/offscreen_sdl.h"
#include "tests/test_pixels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const rgb white{255, 255, 255};

// Opens SDL with the dummy video driver and the letter font once for all drawing tests.
class drawing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(open_offscreen_sdl(font)); }
    static void TearDownTestSuite() { close_offscreen_sdl(font); }
    void SetUp() override {
        screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(screen, nullptr);
        seed_random(77);
        game = start_game(0);
        game.arr.clear();
        game.flash = 0;
    }
    // The font is shared by every test: one that sized it for another scale and failed part way
    // must not leave the tests after it at that size.
    void TearDown() override {
        SDL_FreeSurface(screen);
        ASSERT_EQ(fit_letter_font(font, 800), 0) << TTF_GetError();
    }

    static TTF_Font* font;
    SDL_Surface* screen = nullptr;
    typing_game game{};
};

TTF_Font* drawing::font = nullptr;

// The smallest box holding every pixel that is not white; w is 0 when there is none.
SDL_Rect ink_box(SDL_Surface* surface) {
    int left = surface->w;
    int top = surface->h;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            if (!(pixel_at(surface, x, y) == white)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? SDL_Rect{0, 0, 0, 0}
                     : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}

// A point inside the glyph's solid body, where the letter's colour shows unblended.
SDL_Point solid_point(TTF_Font* font, int word) {
    SDL_Surface* image =
        TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(word), SDL_Color{0, 0, 0, 255});
    SDL_Point found{-1, -1};
    for (int y = 0; y < image->h && found.x < 0; ++y) {
        for (int x = 0; x < image->w; ++x) {
            if ((raw_pixel(image, x, y) & image->format->Amask) == image->format->Amask) {
                found = SDL_Point{x, y};
                break;
            }
        }
    }
    SDL_FreeSurface(image);
    return found;
}

falling_letter letter(int word, int x, int y, rgb c) {
    return falling_letter{x, y, word, color_rgb{c.r, c.g, c.b}};
}

TEST_F(drawing, an_empty_game_is_a_white_frame) {
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    draw_frame(screen, font, game);
    EXPECT_EQ(ink_box(screen).w, 0);
    EXPECT_EQ(pixel_at(screen, 0, 0), white);
    EXPECT_EQ(pixel_at(screen, 799, 599), white);
}

// A kind of surface the frame is drawn on: its format and size, the bytes that pad each row past
// its pixels, and whether SDL encodes it with RLE.
struct surface_case {
    const char* what;
    Uint32 format;
    int w;
    int h;
    int row_padding;
    bool rle;
};

// What the test's own buffers hold around and between a surface's pixels.
constexpr Uint8 guard_byte = 0x5a;

// Returns a surface of the case's kind, painted black. Unless SDL must own it (RLE), its pixels
// lie in buffer, behind and ahead of as many guard bytes as the pixels take, so that a fill
// straying by up to a whole surface either way writes over guards, not over the heap. A palette
// holds greys from white at index 0 down to black at index 255: every bit set is then not white.
SDL_Surface* make_case_surface(const surface_case& c, std::vector<Uint8>& buffer) {
    const int depth = SDL_BITSPERPIXEL(c.format);
    SDL_Surface* surface = nullptr;
    if (c.rle) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, depth, c.format);
    } else {
        const int pitch = c.w * static_cast<int>(SDL_BYTESPERPIXEL(c.format)) + c.row_padding;
        const std::size_t area = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(c.h);
        buffer.assign(3 * area, guard_byte);
        surface = SDL_CreateRGBSurfaceWithFormatFrom(buffer.data() + area, c.w, c.h, depth, pitch,
                                                     c.format);
    }
    if (surface == nullptr) {
        return nullptr;
    }
    if (surface->format->palette != nullptr) {
        std::vector<SDL_Color> greys(static_cast<std::size_t>(surface->format->palette->ncolors));
        for (std::size_t i = 0; i < greys.size(); ++i) {
            const auto grey = static_cast<Uint8>(SDL_MAX_UINT8 - i);
            greys[i] = SDL_Color{grey, grey, grey, SDL_ALPHA_OPAQUE};
        }
        SDL_SetPaletteColors(surface->format->palette, greys.data(), 0,
                             static_cast<int>(greys.size()));
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (c.rle) {
        // Blitting from it once makes SDL encode it and free its pixels until it is locked; the
        // key colour appears nowhere, so every pixel is kept.
        SDL_SetColorKey(surface, SDL_TRUE, SDL_MapRGB(surface->format, 255, 0, 255));
        SDL_SetSurfaceRLE(surface, 1);
        SDL_Surface* scratch =
            SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_RGB888);
        SDL_BlitSurface(surface, nullptr, scratch, nullptr);
        SDL_FreeSurface(scratch);
    }
    return surface;
}

// The guard bytes of a case's buffer that no longer hold guard_byte, by where they lie.
struct damaged_guards {
    int before;
    int between_rows;
    int after;
};

damaged_guards find_damaged_guards(const std::vector<Uint8>& buffer, const SDL_Surface* surface) {
    const auto pitch = static_cast<std::size_t>(surface->pitch);
    const std::size_t area = pitch * static_cast<std::size_t>(surface->h);
    const std::size_t row_bytes =
        static_cast<std::size_t>(surface->w) * surface->format->BytesPerPixel;
    damaged_guards found{0, 0, 0};
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (buffer[i] == guard_byte) {
            continue;
        }
        if (i < area) {
            ++found.before;
        } else if (i >= 2 * area) {
            ++found.after;
        } else if ((i - area) % pitch >= row_bytes) {
            ++found.between_rows;
        }
    }
    return found;
}

// Counts the pixels of surface that are not white, and finds the first of them. White is every
// channel at its largest, every bit of its mask set, or a palette entry of white: SDL's
// own readers cannot judge every case, as SDL_GetRGB gets the 10-bit format wrong and SDL's
// conversion of 565 makes its greenest green 254.
int not_white_pixels(SDL_Surface* surface, SDL_Point& first) {
    const SDL_PixelFormat* format = surface->format;
    const Uint32 channels = format->Rmask | format->Gmask | format->Bmask | format->Amask;
    int found = 0;
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            const Uint32 value = raw_pixel(surface, x, y);
            bool is_white = (value & channels) == channels;
            if (format->palette != nullptr) {
                const SDL_Color c = format->palette->colors[value];
                is_white = rgb{c.r, c.g, c.b} == white;
            }
            if (!is_white) {
                first = found == 0 ? SDL_Point{x, y} : first;
                ++found;
            }
        }
    }
    SDL_UnlockSurface(surface);
    return found;
}

TEST_F(drawing, every_kind_of_surface_is_filled_white_and_nothing_around_it) {
    // Between them the cases take every way the fill has: rows packed (one fill for the whole
    // surface), rows padded (one fill per row), a palette, a format whose white SDL miscomputes,
    // and pixels that SDL hands out only to a lock.
    const surface_case cases[] = {
        {"the window's format, rows packed", SDL_PIXELFORMAT_RGB888, 800, 600, 0, false},
        {"32-bit rows padded", SDL_PIXELFORMAT_RGB888, 31, 7, 12, false},
        {"16-bit, an odd width padded to 4 bytes", SDL_PIXELFORMAT_RGB565, 13, 5, 2, false},
        {"8-bit with a palette", SDL_PIXELFORMAT_INDEX8, 13, 5, 3, false},
        {"10-bit channels", SDL_PIXELFORMAT_ARGB2101010, 13, 5, 0, false},
        // SDL owns these pixels, so the sanitizers and valgrind stand guard around them.
        {"RLE-encoded by SDL", SDL_PIXELFORMAT_RGB888, 13, 5, 0, true},
    };
    for (const surface_case& c : cases) {
        std::vector<Uint8> buffer;
        SDL_Surface* surface = make_case_surface(c, buffer);
        ASSERT_NE(surface, nullptr) << c.what << ": " << SDL_GetError();
        ASSERT_EQ(SDL_MUSTLOCK(surface), c.rle) << c.what << ": the case is made as it says";

        draw_frame(surface, font, game);

        SDL_Point first{-1, -1};
        const int not_white = not_white_pixels(surface, first);
        EXPECT_EQ(not_white, 0) << c.what << ": pixels not white, the first at (" << first.x << ","
                                << first.y << ")";
        const damaged_guards damaged = find_damaged_guards(buffer, surface);
        EXPECT_EQ(damaged.before, 0) << c.what << ": bytes written before the pixels";
        EXPECT_EQ(damaged.between_rows, 0) << c.what << ": bytes written in the rows' padding";
        EXPECT_EQ(damaged.after, 0) << c.what << ": bytes written after the pixels";
        SDL_FreeSurface(surface);
    }
}

TEST_F(drawing, a_letter_lands_in_its_box_with_its_colour) {
    struct place_case {
        int word;
        int x;
        int y;
    };
    const place_case cases[] = {{'A', 100, 0}, {'W', 400, 250}, {'Q', 650, 480}, {'I', 700, 10}};
    const rgb colour{20, 90, 200};
    for (const place_case& c : cases) {
        game.arr = {letter(c.word, c.x, c.y, colour)};
        draw_frame(screen, font, game);
        int w = 0;
        int h = 0;
        const char text[2] = {static_cast<char>(c.word), '\0'};
        ASSERT_EQ(TTF_SizeUTF8(font, text, &w, &h), 0);
        const SDL_Rect ink = ink_box(screen);
        const char* name = text;
        ASSERT_GT(ink.w, 10) << name;
        EXPECT_GE(ink.x, c.x) << name;
        EXPECT_GE(ink.y, c.y) << name;
        EXPECT_LE(ink.x + ink.w, c.x + w) << name;
        EXPECT_LE(ink.y + ink.h, c.y + h) << name;
        const SDL_Point solid = solid_point(font, c.word);
        EXPECT_EQ(pixel_at(screen, c.x + solid.x, c.y + solid.y), colour) << name;
    }
}

TEST_F(drawing, letters_are_clipped_at_the_right_and_bottom_edges) {
    struct clip_case {
        const char* what;
        int x;
        int y;
    };
    const clip_case cases[] = {{"past the right edge", 770, 200},
                               {"past the bottom edge", 300, 560},
                               {"in the corner", 760, 550}};
    SDL_Surface* big = SDL_CreateRGBSurfaceWithFormat(0, 1000, 800, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(big, nullptr);
    for (const clip_case& c : cases) {
        game.arr = {letter('M', c.x, c.y, rgb{200, 30, 40})};
        draw_frame(screen, font, game);
        // The whole letter, blended at its place on a larger white surface by hand: a frame
        // 1000 pixels wide would be drawn at scale 1.25.
        SDL_FillRect(big, nullptr, SDL_MapRGB(big->format, 255, 255, 255));
        SDL_Surface* image =
            TTF_RenderGlyph32_Blended(font, static_cast<Uint32>('M'), SDL_Color{200, 30, 40, 255});
        ASSERT_NE(image, nullptr);
        SDL_Rect where{c.x, c.y, 0, 0};
        SDL_BlitSurface(image, nullptr, big, &where);
        SDL_FreeSurface(image);
        int differing = 0;
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                differing += pixel_at(screen, x, y) == pixel_at(big, x, y) ? 0 : 1;
            }
        }
        EXPECT_EQ(differing, 0) << c.what << ": the visible part matches the unclipped letter";
        EXPECT_GT(ink_box(screen).w, 0) << c.what;
        EXPECT_GT(ink_box(big).w, 0) << c.what;
        const SDL_Rect whole = ink_box(big);
        EXPECT_TRUE(whole.x + whole.w > 800 || whole.y + whole.h > 600)
            << c.what << ": the case does cross an edge";
    }
    SDL_FreeSurface(big);

    game.arr = {letter('M', 300, 600, rgb{0, 0, 0}), letter('M', 300, 700, rgb{0, 0, 0})};
    draw_frame(screen, font, game);
    EXPECT_EQ(ink_box(screen).w, 0) << "letters at y 600 and below leave no mark";
}

TEST_F(drawing, the_front_letter_flashes_only_while_flash_is_1) {
    const rgb own{10, 200, 30};
    const rgb second{90, 90, 250};
    game.arr = {letter('H', 150, 300, own), letter('H', 450, 250, second)};
    const SDL_Point solid = solid_point(font, 'H');
    auto front_colour = [&] { return pixel_at(screen, 150 + solid.x, 300 + solid.y); };
    auto second_colour = [&] { return pixel_at(screen, 450 + solid.x, 250 + solid.y); };

    for (int frame = 0; frame < 3; ++frame) {
        game.flash = 1;
        seed_random(500 + static_cast<std::uint64_t>(frame));
        const rgb expected{random_int(0, 255), random_int(0, 255), random_int(0, 255)};
        seed_random(500 + static_cast<std::uint64_t>(frame));
        draw_frame(screen, font, game);
        EXPECT_EQ(front_colour(), expected) << "frame " << frame << " takes a fresh random colour";
        EXPECT_EQ(second_colour(), second)
            << "frame " << frame << ": only the front letter flashes";

        game.flash = 0;
        draw_frame(screen, font, game);
        EXPECT_EQ(front_colour(), own)
            << "frame " << frame << " with flash 0 shows the letter's own colour";
    }
}

TEST_F(drawing, newer_letters_are_drawn_over_older_ones) {
    const rgb older{250, 0, 0};
    const rgb newer{0, 0, 250};
    game.arr = {letter('O', 300, 200, older), letter('O', 300, 200, newer)};
    const SDL_Point solid = solid_point(font, 'O');
    draw_frame(screen, font, game);
    EXPECT_EQ(pixel_at(screen, 300 + solid.x, 200 + solid.y), newer);
}

TEST_F(drawing, antialiased_edges_blend_into_the_white_background) {
    const rgb black{0, 0, 0};
    game.arr = {letter('O', 300, 200, black)};
    draw_frame(screen, font, game);
    int blended = 0;
    for (int y = 200; y < 300; ++y) {
        for (int x = 300; x < 380; ++x) {
            const rgb p = pixel_at(screen, x, y);
            blended += (p.r > 0 && p.r < 255 && p.r == p.g && p.g == p.b) ? 1 : 0;
        }
    }
    EXPECT_GT(blended, 20) << "grey edge pixels between the black letter and the white background";
}

// Returns the ink box of the capital rendered at the point size from the game's font file and
// blended over white at the top-left corner of a surface of its own: what the letter should look
// like wherever a frame puts it. w is 0 when it cannot be made.
SDL_Rect reference_ink(int word, int point_size) {
    TTF_Font* reference = TTF_OpenFont(letter_font_path().c_str(), point_size);
    if (reference == nullptr) {
        return SDL_Rect{0, 0, 0, 0};
    }
    SDL_Surface* image =
        TTF_RenderGlyph32_Blended(reference, static_cast<Uint32>(word), SDL_Color{0, 0, 0, 255});
    SDL_Surface* paper =
        SDL_CreateRGBSurfaceWithFormat(0, image->w, image->h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_FillRect(paper, nullptr, SDL_MapRGB(paper->format, 255, 255, 255));
    SDL_BlitSurface(image, nullptr, paper, nullptr);
    const SDL_Rect ink = ink_box(paper);
    SDL_FreeSurface(paper);
    SDL_FreeSurface(image);
    TTF_CloseFont(reference);
    return ink;
}

TEST_F(drawing, a_frame_of_more_pixels_puts_each_letter_at_its_place_times_the_scale) {
    // Each frame size with the letters' point size at its scale and where the game's letter at
    // (437, 251) lands, worked out by hand: 437 and 251 times the scale, halves rounded up.
    struct scale_case {
        const char* what;
        int w;
        int h;
        int point_size;
        int x;
        int y;
    };
    const scale_case cases[] = {
        {"scale 1", 800, 600, 80, 437, 251},
        {"scale 1.25", 1000, 750, 100, 546, 314},
        {"scale 1.5", 1200, 900, 120, 656, 377},
        {"scale 2", 1600, 1200, 160, 874, 502},
    };
    const int words[] = {'A', 'W', 'I'};
    const rgb black{0, 0, 0};
    int scale_1_height = 0;
    for (const scale_case& c : cases) {
        SDL_Surface* frame =
            SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(frame, nullptr) << c.what;
        ASSERT_EQ(fit_letter_font(font, c.w), 0) << c.what << ": " << TTF_GetError();
        for (int word : words) {
            const char name[2] = {static_cast<char>(word), '\0'};
            game.arr = {letter(word, 437, 251, black)};
            draw_frame(frame, font, game);
            const SDL_Rect ink = ink_box(frame);
            const SDL_Rect expected = reference_ink(word, c.point_size);
            ASSERT_GT(expected.w, 0) << c.what << " " << name;
            EXPECT_EQ(ink.x, c.x + expected.x) << c.what << " " << name << ": left edge of the ink";
            EXPECT_EQ(ink.y, c.y + expected.y) << c.what << " " << name << ": top edge of the ink";
            EXPECT_EQ(ink.w, expected.w)
                << c.what << " " << name << ": rendered at the scaled size";
            EXPECT_EQ(ink.h, expected.h)
                << c.what << " " << name << ": rendered at the scaled size";
            if (word == 'A' && c.w == 800) {
                scale_1_height = ink.h;
            } else if (word == 'A') {
                // FreeType's outline at the scaled size: the height grows with the scale, within
                // the pixel each edge may round by.
                EXPECT_NEAR(ink.h * 800, scale_1_height * c.w, 2 * 800) << c.what;
            }
        }
        SDL_FreeSurface(frame);
    }
}

TEST_F(drawing, letters_step_by_one_or_two_device_pixels_at_a_fractional_scale) {
    // At scale 1.5 a letter falling one unit per step moves 1 or 2 pixels, 3 per 2 steps, and
    // never skips or repeats a place it rounds to.
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 1200, 900, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(fit_letter_font(font, 1200), 0);
    std::vector<int> tops;
    for (int y = 100; y <= 110; ++y) {
        game.arr = {letter('H', 300, y, rgb{0, 0, 0})};
        draw_frame(frame, font, game);
        tops.push_back(ink_box(frame).y);
    }
    for (std::size_t i = 1; i < tops.size(); ++i) {
        const int step = tops[i] - tops[i - 1];
        EXPECT_TRUE(step == 1 || step == 2) << "step " << i << " moves " << step << " pixels";
    }
    EXPECT_EQ(tops.back() - tops.front(), 15) << "ten units are 15 pixels at scale 1.5";
    SDL_FreeSurface(frame);
}

// Starts the whole program state under the dummy driver for each loop test.
class main_loop : public ::testing::Test {
  protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(start_up(session), "");
        seed_random(5);
        // Two letters well above the bottom, and no timed step due during the test.
        session.game.arr = {letter('A', 200, 300, rgb{1, 2, 3}),
                            letter('B', 400, 250, rgb{4, 5, 6})};
        session.game.ticks = UINT64_MAX / 2;
        session.game.word_ticks = UINT64_MAX / 2;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { shut_down(session); }

    front_session session{};
};

void push_key(SDL_Keycode key, Uint8 repeat = 0, Uint32 type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat;
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void push_quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

TEST_F(main_loop, start_up_opens_an_800_by_600_surface_and_starts_the_game) {
    ASSERT_NE(session.screen, nullptr);
    EXPECT_EQ(session.screen->w, 800);
    EXPECT_EQ(session.screen->h, 600);
    EXPECT_EQ(session.game.state, state_playing);
    EXPECT_EQ(run_frame(session), frame_outcome::presented);
    EXPECT_EQ(session.frames_presented, 1U);
}

TEST_F(main_loop, a_resized_window_is_drawn_at_its_new_pixel_size_from_the_next_frame) {
    // The dummy driver's window has as many pixels as units, as an X11 window does: resizing it
    // is what a move to a display of another scale does there.
    struct resize_case {
        int w;
        int h;
        int point_size;
    };
    const resize_case cases[] = {{1600, 1200, 160}, {1200, 900, 120}, {800, 600, 80}};
    session.game.arr = {letter('A', 200, 300, rgb{1, 2, 3})};
    for (const resize_case& c : cases) {
        SDL_SetWindowSize(session.window, c.w, c.h);
        EXPECT_EQ(run_frame(session), frame_outcome::presented) << c.w;
        ASSERT_NE(session.screen, nullptr) << c.w;
        EXPECT_EQ(session.screen->w, c.w);
        EXPECT_EQ(session.screen->h, c.h);
        TTF_Font* reference = TTF_OpenFont(letter_font_path().c_str(), c.point_size);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(TTF_FontHeight(session.myfont), TTF_FontHeight(reference))
            << c.w << ": the font is sized for the new scale before the frame is drawn";
        TTF_CloseFont(reference);
        const SDL_Rect ink = ink_box(session.screen);
        EXPECT_GE(ink.x, 200 * c.w / 800) << c.w << ": the letter is drawn at the new scale";
        EXPECT_LT(ink.x, 200 * c.w / 800 + 10) << c.w;
    }
}

TEST_F(main_loop, a_quit_ends_the_frame_at_once_and_later_events_are_never_seen) {
    struct quit_case {
        const char* what;
        bool key_a_first;
        std::size_t letters_after;
    };
    const quit_case cases[] = {{"quit ahead of key-downs", false, 2},
                               {"quit behind a key-down", true, 1}};
    for (const quit_case& c : cases) {
        session.game.arr = {letter('A', 200, 300, rgb{1, 2, 3}),
                            letter('B', 400, 250, rgb{4, 5, 6})};
        if (c.key_a_first) {
            push_key(SDLK_a);
        }
        push_quit();
        push_key(c.key_a_first ? SDLK_b : SDLK_a);
        EXPECT_EQ(run_frame(session), frame_outcome::quit) << c.what;
        EXPECT_EQ(session.game.arr.size(), c.letters_after) << c.what;
        EXPECT_EQ(session.frames_presented, 0U) << c.what << ": nothing is presented";
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(main_loop, key_downs_in_one_frame_apply_in_order_and_repeats_are_ignored) {
    push_key(SDLK_a, 1);
    push_key(SDLK_a, 0, SDL_KEYUP);
    EXPECT_EQ(run_frame(session), frame_outcome::presented);
    EXPECT_EQ(session.game.arr.size(), 2U) << "a repeated key-down and a key-up clear nothing";

    push_key(SDLK_a);
    push_key(SDLK_a, 1);
    push_key(SDLK_b, 1);
    push_key(SDLK_b);
    EXPECT_EQ(run_frame(session), frame_outcome::presented);
    EXPECT_TRUE(session.game.arr.empty())
        << "a then b clear both, the repeats in between count for nothing";
}

TEST_F(main_loop, the_frame_after_the_game_ends_is_drawn_but_not_presented) {
    session.game.arr = {letter('A', 200, 600, rgb{1, 2, 3})};
    session.game.ticks = 0;
    EXPECT_EQ(run_frame(session), frame_outcome::presented)
        << "the ending fall step's frame is still shown";
    EXPECT_EQ(session.game.state, state_over);
    EXPECT_EQ(session.frames_presented, 1U);

    // Paint the surface so the last frame's drawing can be seen without being presented.
    SDL_FillRect(session.screen, nullptr, SDL_MapRGB(session.screen->format, 0, 0, 0));
    push_key(SDLK_a);
    EXPECT_EQ(run_frame(session), frame_outcome::game_over);
    EXPECT_EQ(session.frames_presented, 1U);
    EXPECT_EQ(session.game.arr.size(), 1U) << "key-downs no longer count";
    EXPECT_EQ(pixel_at(session.screen, 10, 10), white) << "the last frame was drawn";
}

TEST_F(main_loop, a_quit_still_ends_the_program_once_the_game_is_over) {
    session.game.state = state_over;
    push_quit();
    EXPECT_EQ(run_frame(session), frame_outcome::quit);
    EXPECT_EQ(session.frames_presented, 0U);
}

TEST_F(main_loop, a_frame_that_cannot_be_drawn_ends_the_program_with_a_failure) {
    // A window far wider than any surface SDL can make: its surface's rows would outgrow the
    // int that SDL keeps their length in, so SDL refuses the surface.
    SDL_SetWindowSize(session.window, 600000000, 1);
    // A fall step and a new letter are both due: a frame that went on to the game's clock would
    // move the letters, add one and set both deadlines later.
    session.game.ticks = 0;
    session.game.word_ticks = 0;
    EXPECT_EQ(run_frame(session), frame_outcome::failed);
    EXPECT_EQ(session.frames_presented, 0U) << "nothing was shown";
    // The game does not go on unseen.
    EXPECT_EQ(session.game.ticks, 0U) << "the fall step's deadline moved";
    EXPECT_EQ(session.game.word_ticks, 0U) << "the new letter's deadline moved";
    ASSERT_EQ(session.game.arr.size(), 2U) << "a letter came";
    EXPECT_EQ(session.game.arr[0].y, 300) << "the letters fell";
    EXPECT_EQ(session.game.arr[1].y, 250) << "the letters fell";
    const std::string failure = session.failure;
    EXPECT_EQ(failure.rfind("keyfall: cannot get the window's surface: ", 0), 0U) << failure;
    EXPECT_GT(failure.size(), std::string("keyfall: cannot get the window's surface: ").size())
        << "the line gives SDL's reason";

    // The program ends with status 1 and the line on stderr. With no display named, the box
    // shown to a player who reads no stderr cannot open here, and nothing waits for it.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::string> saved;
    for (const char* name : names) {
        const char* value = SDL_getenv(name);
        saved.emplace_back(value == nullptr ? "" : value);
        unsetenv(name);
    }
    testing::internal::CaptureStderr();
    const int status = end_program(session);
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (!saved[i].empty()) {
            setenv(names[i], saved[i].c_str(), 1);
        }
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(stderr_text, failure + "\n");
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0U) << "the program shut down";
}

// The first letter of a game started by start_up: its character, place and colour.
struct first_letter {
    int word;
    int x;
    int y;
    color_rgb color;
};

first_letter start_and_read_first_letter() {
    // SDL_Quit forgets every hint, so each start-up asks for the dummy driver again.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    front_session session{};
    first_letter seen{};
    EXPECT_EQ(start_up(session), "");
    if (!session.game.arr.empty()) {
        const falling_letter& front = session.game.arr.front();
        seen = first_letter{front.word, front.x, front.y, front.color};
    }
    EXPECT_EQ(session.game.arr.size(), 1U) << "a game starts with one letter";
    shut_down(session);
    return seen;
}

TEST(start_up_and_shut_down, each_start_up_draws_its_game_afresh_from_the_system) {
    // The shared source is put in the same state before each start-up: a program that did not
    // seed it from the system would then start both games with the same letter, place and colour.
    seed_random(1);
    const first_letter first = start_and_read_first_letter();
    seed_random(1);
    const first_letter second = start_and_read_first_letter();
    EXPECT_FALSE(first.word == second.word && first.x == second.x && first.y == second.y &&
                 first.color.r == second.color.r && first.color.g == second.color.g &&
                 first.color.b == second.color.b)
        << "two start-ups began with the same letter " << static_cast<char>(first.word) << " at x "
        << first.x;
}

TEST(start_up_and_shut_down, shut_down_leaves_neither_sdl_nor_sdl_ttf_running) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    front_session session{};
    ASSERT_EQ(start_up(session), "");
    ASSERT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0U);
    ASSERT_GT(TTF_WasInit(), 0);
    shut_down(session);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0U) << "SDL still holds subsystems";
    EXPECT_EQ(TTF_WasInit(), 0) << "SDL_ttf still holds FreeType";
    EXPECT_EQ(session.window, nullptr);
    EXPECT_EQ(session.myfont, nullptr);
}

} // namespace
