// game.h: falling letters, the list of letters in play, and the timed steps of a game.
#pragma once

#include <cstdint>
#include <vector>

// Letters sink one pixel per fall step, one step every 20 ms.
constexpr std::uint64_t fall_interval_ms = 20;
// A new letter comes in every 1000 ms.
constexpr std::uint64_t new_letter_interval_ms = 1000;
// A new letter's left edge lies between these columns, both included.
constexpr int min_letter_x = 100;
constexpr int max_letter_x = 700;
// Letters are the capitals A to Z, held as their character codes.
constexpr int first_letter_code = 65;
constexpr int last_letter_code = 90;
// Each colour component lies between these values, both included.
constexpr int min_color_component = 0;
constexpr int max_color_component = 255;
// A letter key's code is its capital's character code plus this offset (the lower-case code).
constexpr int key_offset = 32;
// The game is over once the oldest letter's top edge lies below this row: the window's height.
constexpr int end_limit = 600;

// Values of typing_game::state.
constexpr int state_playing = 1;
constexpr int state_over = 2;

// An opaque colour.
struct color_rgb {
    int r;
    int g;
    int b;
};

// One letter in play, positioned by the top-left corner of its image.
struct falling_letter {
    int x;
    int y;
    int word;
    color_rgb color;
};

// The whole state of one game; arr[0] is the oldest letter, the back the newest.
struct typing_game {
    std::vector<falling_letter> arr;
    int state;
    int flash;
    std::uint64_t diff_ticks;
    std::uint64_t ticks;
    std::uint64_t word_diff_ticks;
    std::uint64_t word_ticks;
};

// Returns a letter at the top edge with colour, x and letter drawn in that order from the shared
// random source.
falling_letter get_random_word();

// Returns a game in play with one new letter, its first fall step due at now_ticks + 20 ms and
// its second letter due at now_ticks + 1000 ms, both deadlines counted from now_ticks.
typing_game start_game(std::uint64_t now_ticks);

// Removes the oldest letter if the game is in play and key_code is that letter's key; otherwise
// changes nothing.
void press_key(typing_game& game, std::int32_t key_code);

// Makes at most one new-letter step and then at most one fall step that are due at now_ticks,
// and ends the game when a fall step takes the oldest letter past the end limit; a game that is
// over is left unchanged.
void advance_clock(typing_game& game, std::uint64_t now_ticks);

// Returns true exactly when advance_clock(game, now_ticks) would make a step and so change game.
bool step_due(const typing_game& game, std::uint64_t now_ticks);
