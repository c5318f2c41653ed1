// draw_bench.cpp: what draw_frame costs, beside the parts of a frame that no frame can avoid.
//
// Each frame must fill the window white once, render every letter afresh and blend every letter
// image over the background; draw_frame with 13 letters should cost little more than those three
// parts measured apart. bench/frame_sum.py adds the parts up from this program's JSON output.
#include "front/font.h"
#include "front/frame.h"
#include "rules/game.h"
#include "rules/random_source.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A game with no key pressed has this many letters in play when its oldest letter sinks out.
constexpr int full_game_letters = 13;
// The draw benchmarks' fixed seed, so every run draws the same letters.
constexpr std::uint64_t bench_seed = 2024;

// The surface and font every benchmark draws with, made once.
struct bench_world {
    SDL_Surface* screen;
    TTF_Font* myfont;
};

// Returns the offscreen 800 x 600 surface, in the layout of the X11 window surface on a 24-bit
// display, and the letter font; ends the program if either cannot be had.
bench_world make_world() {
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "draw_bench: cannot start SDL_ttf: %s\n", TTF_GetError());
        std::exit(1);
    }
    const bench_world w{SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_RGB888),
                        load_letter_font()};
    if (w.screen == nullptr || w.myfont == nullptr) {
        std::fprintf(stderr, "draw_bench: cannot set up: %s %s\n", SDL_GetError(), TTF_GetError());
        std::exit(1);
    }
    return w;
}

// Returns the world every benchmark shares, made on first use and kept to the end.
const bench_world& world() {
    static const bench_world made = make_world();
    return made;
}

// Returns a game played by the rules with no key pressed, on a clock stepped one millisecond at
// a time, until it has the given number of letters in play.
typing_game game_with_letters(int letters) {
    seed_random(bench_seed);
    std::uint64_t now_ticks = 0;
    typing_game game = start_game(now_ticks);
    while (static_cast<int>(game.arr.size()) < letters && game.state == state_playing) {
        ++now_ticks;
        advance_clock(game, now_ticks);
    }
    return game;
}

// Returns the colour a letter is drawn in when it is not flashing.
SDL_Color own_color(const falling_letter& letter) {
    return SDL_Color{static_cast<Uint8>(letter.color.r), static_cast<Uint8>(letter.color.g),
                     static_cast<Uint8>(letter.color.b), 255};
}

// The whole frame: white fill, then every letter rendered and blended, as the game draws it.
void draw_frame_bench(benchmark::State& state) {
    const bench_world& w = world();
    const typing_game game = game_with_letters(static_cast<int>(state.range(0)));
    while (state.KeepRunning()) {
        draw_frame(w.screen, w.myfont, game);
        benchmark::DoNotOptimize(w.screen->pixels);
        benchmark::ClobberMemory();
    }
}

// Part one: the white fill of the whole window, at the cost of setting every byte of it.
void white_fill_bench(benchmark::State& state) {
    SDL_Surface* screen = world().screen;
    const std::size_t bytes = static_cast<std::size_t>(screen->pitch) * screen->h;
    while (state.KeepRunning()) {
        std::memset(screen->pixels, 0xff, bytes);
        benchmark::DoNotOptimize(screen->pixels);
        benchmark::ClobberMemory();
    }
}

// For comparison, not a part: the same fill through SDL_FillRect, which bypasses the cache.
void sdl_fill_rect_bench(benchmark::State& state) {
    SDL_Surface* screen = world().screen;
    const Uint32 white = SDL_MapRGB(screen->format, 255, 255, 255);
    while (state.KeepRunning()) {
        SDL_FillRect(screen, nullptr, white);
        benchmark::DoNotOptimize(screen->pixels);
        benchmark::ClobberMemory();
    }
}

// Part two: rendering each letter of a full game into a fresh image, then dropping the image.
void render_letters_bench(benchmark::State& state) {
    const bench_world& w = world();
    const typing_game game = game_with_letters(full_game_letters);
    while (state.KeepRunning()) {
        for (const falling_letter& letter : game.arr) {
            SDL_Surface* textImage = TTF_RenderGlyph32_Blended(
                w.myfont, static_cast<Uint32>(letter.word), own_color(letter));
            benchmark::DoNotOptimize(textImage);
            SDL_FreeSurface(textImage);
        }
    }
}

// Part three: blending each letter image of a full game over the window at its place; the
// images are rendered once beforehand so that only the blending is timed.
void blend_letters_bench(benchmark::State& state) {
    const bench_world& w = world();
    const typing_game game = game_with_letters(full_game_letters);
    SDL_FillRect(w.screen, nullptr, SDL_MapRGB(w.screen->format, 255, 255, 255));
    std::vector<SDL_Surface*> images;
    for (const falling_letter& letter : game.arr) {
        images.push_back(TTF_RenderGlyph32_Blended(w.myfont, static_cast<Uint32>(letter.word),
                                                   own_color(letter)));
    }
    while (state.KeepRunning()) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            SDL_Rect where{game.arr[i].x, game.arr[i].y, 0, 0};
            SDL_BlitSurface(images[i], nullptr, w.screen, &where);
        }
        benchmark::DoNotOptimize(w.screen->pixels);
        benchmark::ClobberMemory();
    }
    for (SDL_Surface* image : images) {
        SDL_FreeSurface(image);
    }
}

} // namespace

BENCHMARK(draw_frame_bench)
    ->Name("draw_frame")
    ->Arg(0)
    ->Arg(1)
    ->Arg(full_game_letters)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(white_fill_bench)->Name("part/white_fill")->Unit(benchmark::kMicrosecond);
BENCHMARK(sdl_fill_rect_bench)->Name("reference/SDL_FillRect")->Unit(benchmark::kMicrosecond);
BENCHMARK(render_letters_bench)->Name("part/render_13_letters")->Unit(benchmark::kMicrosecond);
BENCHMARK(blend_letters_bench)->Name("part/blend_13_letters")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
