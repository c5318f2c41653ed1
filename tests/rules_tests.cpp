// rules_tests.cpp: the game rules driven by a fake clock and a seeded random source.
#include "rules/game.h"
#include "rules/random_source.h"
#include "tests/fuzz/rules_invariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>

namespace {

// Drives the rules step by step with hand-picked clock readings and keys, and checks deadlines,
// letters, flash and state after each call. Most tests take a fresh game from start_game or a
// chosen set of letters from game_with, then set single fields to reach the moment they need.
// Expected values follow from a fall step every 20 ms and a new letter every 1000 ms, with at most
// one step of each kind per advance_clock call. The random numbers come from one shared source, so
// a test seeds it before it draws.
constexpr std::uint64_t start_ms = 1000;

// Position across and colour are arbitrary here; the tests that use this look only at the letter
// and its y.
falling_letter letter_at(int word, int y) {
    return falling_letter{300, y, word, color_rgb{1, 2, 3}};
}

// A game started at start_ms holding exactly the given letters.
typing_game game_with(std::initializer_list<falling_letter> letters) {
    // start_game draws a letter of its own, which assign then replaces. What remains from it is
    // state in play, flash 1 and the deadlines 1020 and 2000, which the tests move as needed.
    seed_random(1);
    typing_game game = start_game(start_ms);
    game.arr.assign(letters);
    return game;
}

TEST(start_game, sets_deadlines_from_the_clock_and_makes_one_letter) {
    // The last two starts catch a clock cut to 32 bits: from 2^32 - 5 the fall deadline is 2^32 +
    // 15, which would wrap to 15, and 2^40 would become 0.
    const std::uint64_t starts[] = {0, start_ms, (std::uint64_t{1} << 32U) - 5,
                                    std::uint64_t{1} << 40U};
    for (const std::uint64_t now : starts) {
        seed_random(3);
        const typing_game game = start_game(now);
        EXPECT_EQ(game.ticks, now + 20) << "start " << now;
        EXPECT_EQ(game.word_ticks, now + 1000) << "start " << now;
        EXPECT_EQ(game.diff_ticks, 20U);
        EXPECT_EQ(game.word_diff_ticks, 1000U);
        EXPECT_EQ(game.state, state_playing);
        EXPECT_EQ(game.flash, 1);
        ASSERT_EQ(game.arr.size(), 1U) << "start " << now;
        EXPECT_EQ(game.arr[0].y, 0);
    }
}

TEST(advance_clock, steps_fall_due_at_their_deadlines) {
    struct step_case {
        std::uint64_t at;    // clock reading after start_ms
        std::size_t letters; // letters in play afterwards
        int y_of_first;      // y of the first letter afterwards
        std::uint64_t ticks; // next fall deadline after start_ms
        std::uint64_t word_ticks;
    };
    // One call per case on a fresh game.
    const step_case cases[] = {
        {0, 1, 0, 20, 1000},   {19, 1, 0, 20, 1000},   {20, 1, 1, 40, 1000},   {35, 1, 1, 40, 1000},
        {999, 1, 1, 40, 1000}, {1000, 2, 1, 40, 2000}, {5000, 2, 1, 40, 2000},
    };
    // A single call makes at most one step of each kind, however late it is. At +999 there are 49
    // fall steps due, yet the deadline only moves from 20 to 40, and at +5000 the letter deadline
    // goes to 2000. At +35 the next deadline is 40 and not 55, because it moves on from the old
    // deadline and not from the clock.
    for (const step_case& c : cases) {
        seed_random(9);
        typing_game game = start_game(start_ms);
        advance_clock(game, start_ms + c.at);
        EXPECT_EQ(game.arr.size(), c.letters) << "at +" << c.at;
        EXPECT_EQ(game.arr[0].y, c.y_of_first) << "at +" << c.at;
        EXPECT_EQ(game.ticks, start_ms + c.ticks) << "at +" << c.at;
        EXPECT_EQ(game.word_ticks, start_ms + c.word_ticks) << "at +" << c.at;
        // Flash starts at 1 and flips with the fall step, so it is 0 exactly in the cases where
        // the first letter has moved.
        EXPECT_EQ(game.flash, c.y_of_first == 1 ? 0 : 1) << "at +" << c.at;
    }
}

TEST(advance_clock, a_letter_arriving_with_a_fall_step_moves_at_once) {
    seed_random(4);
    typing_game game = start_game(0);
    for (std::uint64_t now = 1; now <= 1000; ++now) {
        advance_clock(game, now);
    }
    ASSERT_EQ(game.arr.size(), 2U);
    // Fifty fall steps fit into 1000 ms. The second letter joins at 1000 before that call's fall
    // step, so it is already at y 1.
    EXPECT_EQ(game.arr[0].y, 50);
    EXPECT_EQ(game.arr[1].y, 1);
}

TEST(advance_clock, catches_up_after_a_stall_one_step_of_each_kind_per_call) {
    const std::uint64_t stalls[] = {1000, 3000, 60000};
    for (const std::uint64_t stall : stalls) {
        seed_random(5);
        typing_game game = start_game(0);
        // The first letter is typed away so that a long stall cannot end the game.
        game.arr.clear();
        int fall_steps = 0;
        int new_letters = 0;
        int calls = 0;
        // Repeats the same clock reading until neither deadline is due, as frames after a stall
        // would.
        while (game.ticks <= stall || game.word_ticks <= stall) {
            const std::uint64_t ticks_before = game.ticks;
            const std::size_t letters_before = game.arr.size();
            advance_clock(game, stall);
            ++calls;
            // Steps are counted from the deadline, since with the list emptied there may be no y
            // to show them.
            const std::uint64_t falls = (game.ticks - ticks_before) / 20;
            const std::size_t added = game.arr.size() - letters_before;
            ASSERT_LE(falls, 1U) << "stall " << stall << " call " << calls;
            ASSERT_LE(added, 1U) << "stall " << stall << " call " << calls;
            fall_steps += static_cast<int>(falls);
            new_letters += static_cast<int>(added);
            // Letters are removed after every call, because the 3000 fall steps of the longest
            // stall would otherwise carry one past row 600 and end the game.
            game.arr.clear();
        }
        EXPECT_EQ(fall_steps, static_cast<int>(stall / 20)) << "stall " << stall;
        EXPECT_EQ(new_letters, static_cast<int>(stall / 1000)) << "stall " << stall;
        // Both kinds are caught up in the same calls, so the more frequent fall steps set the
        // number: a stall of 3000 takes 150 calls, and its 3 new letters come in the first three.
        EXPECT_EQ(calls, static_cast<int>(stall / 20)) << "stall " << stall;
        EXPECT_EQ(game.ticks, stall + 20) << "deadline lands on its grid, stall " << stall;
    }
}

TEST(advance_clock, ends_the_game_when_the_front_letter_passes_row_600) {
    struct end_case {
        int front_y;
        int state_after;
    };
    const end_case cases[] = {{598, state_playing}, {599, state_playing}, {600, state_over}};
    for (const end_case& c : cases) {
        typing_game game = game_with({letter_at('A', c.front_y), letter_at('B', 300)});
        // Makes one fall step due at the current clock while the letter deadline stays at 2000. A
        // letter at 599 moves to 600 and plays on; one at 600 moves to 601 and ends the game.
        game.ticks = start_ms;
        advance_clock(game, start_ms);
        EXPECT_EQ(game.arr[0].y, c.front_y + 1);
        EXPECT_EQ(game.state, c.state_after) << "front letter moved to y " << c.front_y + 1;
    }
}

TEST(advance_clock, the_game_ends_only_in_a_call_with_a_fall_step) {
    // The letter is past the limit from the outset and only the new-letter step is due, the fall
    // deadline being 1020. The position alone must not end the game.
    typing_game game = game_with({letter_at('A', 601)});
    game.word_ticks = start_ms;
    advance_clock(game, start_ms);
    EXPECT_EQ(game.arr.size(), 2U) << "the new letter still came in";
    EXPECT_EQ(game.state, state_playing);
}

TEST(advance_clock, with_no_letters_fall_steps_run_and_the_game_cannot_end) {
    typing_game game = game_with({});
    // The last frame is at 1999, so the fall steps run from 1020 to 1980 and the one due at 2000
    // is left for the call below.
    for (std::uint64_t now = start_ms; now < start_ms + 1000; ++now) {
        advance_clock(game, now);
    }
    EXPECT_EQ(game.state, state_playing);
    EXPECT_TRUE(game.arr.empty());
    EXPECT_EQ(game.ticks, start_ms + 1000) << "49 fall steps ran";
    // An odd number of flips, 49, takes flash from 1 to 0.
    EXPECT_EQ(game.flash, 0);
    advance_clock(game, start_ms + 1000);
    ASSERT_EQ(game.arr.size(), 1U) << "the next new letter refills the list";
    EXPECT_EQ(game.arr[0].y, 1);
}

TEST(step_due, is_true_exactly_when_advancing_the_clock_makes_a_step) {
    struct due_case {
        const char* what;
        int state;
        std::uint64_t ticks; // fall deadline after start_ms
        std::uint64_t word_ticks;
        std::uint64_t now; // clock reading after start_ms
        bool due;
    };
    // The two rows with the fall deadline at 1020 leave the new letter as the only step that can
    // be due, so a test of the fall deadline alone would fail there.
    const due_case cases[] = {
        {"before both deadlines", state_playing, 20, 1000, 19, false},
        {"at the fall deadline", state_playing, 20, 1000, 20, true},
        {"past the fall deadline", state_playing, 20, 1000, 500, true},
        {"a new letter due before the next fall", state_playing, 1020, 1000, 1000, true},
        {"a new letter due, a millisecond early", state_playing, 1020, 1000, 999, false},
        {"both past", state_playing, 20, 1000, 5000, true},
        {"both past, the game over", state_over, 20, 1000, 5000, false},
        {"the clock at its end", state_playing, 20, 1000, UINT64_MAX - start_ms, true},
    };
    for (const due_case& c : cases) {
        typing_game game = game_with({letter_at('A', 300)});
        game.state = c.state;
        game.ticks = start_ms + c.ticks;
        game.word_ticks = start_ms + c.word_ticks;
        // The last row's offset is reduced by start_ms so that this sum is exactly UINT64_MAX and
        // does not wrap to a small clock reading.
        const std::uint64_t now = start_ms + c.now;
        EXPECT_EQ(step_due(game, now), c.due) << c.what;
        const typing_game before = game;
        advance_clock(game, now);
        // A step moves at least one deadline, so a game that differs from its copy has made a
        // step.
        EXPECT_EQ(!same_game(game, before), c.due) << c.what << ": advance_clock agrees";
    }
}

TEST(step_due, making_steps_while_one_is_due_catches_up_a_stall_and_stops_at_the_end) {
    struct stall_case {
        std::uint64_t stall; // clock reading after a start at 0 with no frame in between
        int state;
        int front_y;
        std::uint64_t ticks;
    };
    // The first letter sinks one pixel per 20 ms and passes row 600 at its 601st fall step.
    const stall_case cases[] = {{19, state_playing, 0, 20},
                                {3000, state_playing, 150, 3020},
                                {12000, state_playing, 600, 12020},
                                {60000, state_over, 601, 12040}};
    for (const stall_case& c : cases) {
        seed_random(6);
        typing_game game = start_game(0);
        int calls = 0;
        // The cap ends the loop if step_due never turns false, and the check below then fails
        // instead of the test hanging. The longest case needs 601 calls.
        while (step_due(game, c.stall) && calls <= 100000) {
            advance_clock(game, c.stall);
            ++calls;
        }
        EXPECT_FALSE(step_due(game, c.stall)) << "stall " << c.stall << ": the catch-up never ends";
        EXPECT_EQ(game.state, c.state) << "stall " << c.stall;
        EXPECT_EQ(game.arr.front().y, c.front_y) << "stall " << c.stall;
        EXPECT_EQ(game.ticks, c.ticks) << "stall " << c.stall;
        if (c.state == state_playing) {
            // The letter deadline lands on the first whole second after the stall: 3000 gives
            // 4000, with four letters in play counting the one from the start.
            EXPECT_EQ(game.word_ticks, (c.stall / 1000 + 1) * 1000) << "stall " << c.stall;
            EXPECT_EQ(game.arr.size(), c.stall / 1000 + 1) << "stall " << c.stall;
        }
    }
}

TEST(press_key, clears_only_the_front_letter_with_its_own_key) {
    struct key_case {
        const char* what;
        std::int32_t key;
        std::size_t letters_after;
    };
    // Only the lower-case code of the front letter may match. The codes at both ends of the range
    // would expose arithmetic on the key, such as INT32_MIN - 32, which overflows, and the last
    // row would match by mistake if the high bits were dropped.
    const key_case cases[] = {
        {"front letter's key", 'q', 2},
        {"second letter's key", 'w', 3},
        {"capital code", 'Q', 3},
        {"digit", '1', 3},
        {"space", ' ', 3},
        {"zero", 0, 3},
        {"negative", -1, 3},
        {"largest code", INT32_MAX, 3},
        {"smallest code", INT32_MIN, 3},
        {"scancode-masked letter", 'q' | (1 << 30), 3},
    };
    for (const key_case& c : cases) {
        // A second 'Q' waits at the back, so a press that cleared every matching letter would
        // leave one letter and not two.
        typing_game game =
            game_with({letter_at('Q', 200), letter_at('W', 150), letter_at('Q', 100)});
        press_key(game, c.key);
        EXPECT_EQ(game.arr.size(), c.letters_after) << c.what;
        if (c.letters_after == 2) {
            EXPECT_EQ(game.arr[0].word, 'W') << c.what;
            EXPECT_EQ(game.arr[1].word, 'Q') << c.what;
        }
    }
}

TEST(press_key, keys_apply_in_order_against_the_front_of_that_moment) {
    typing_game in_order = game_with({letter_at('A', 200), letter_at('B', 150)});
    press_key(in_order, 'a');
    press_key(in_order, 'b');
    EXPECT_TRUE(in_order.arr.empty());

    typing_game reversed = game_with({letter_at('A', 200), letter_at('B', 150)});
    // This press finds 'A' in front, so it is lost and not kept for later. The 'a' that follows
    // clears 'A' and leaves 'B' in play.
    press_key(reversed, 'b');
    press_key(reversed, 'a');
    ASSERT_EQ(reversed.arr.size(), 1U);
    EXPECT_EQ(reversed.arr[0].word, 'B');

    typing_game twins = game_with({letter_at('A', 200), letter_at('A', 150), letter_at('C', 100)});
    press_key(twins, 'a');
    EXPECT_EQ(twins.arr.size(), 2U) << "one press clears one of two equal letters";
    press_key(twins, 'a');
    ASSERT_EQ(twins.arr.size(), 1U);
    EXPECT_EQ(twins.arr[0].word, 'C');
}

TEST(press_key, clearing_keeps_flash_and_an_empty_list_ignores_keys) {
    typing_game game = game_with({letter_at('A', 200), letter_at('B', 150)});
    // The two presses run with flash at 0 and at 1, so a press that set it to a fixed value would
    // be caught either way.
    game.flash = 0;
    press_key(game, 'a');
    EXPECT_EQ(game.flash, 0);
    game.flash = 1;
    press_key(game, 'b');
    EXPECT_EQ(game.flash, 1);
    ASSERT_TRUE(game.arr.empty());
    const typing_game before = game;
    // The list is empty now, so there is no front letter to compare the key with and the game must
    // stay as it was.
    press_key(game, 'a');
    EXPECT_TRUE(same_game(game, before));
}

TEST(game_over, nothing_changes_once_the_game_is_over) {
    typing_game game = game_with({letter_at('A', 600), letter_at('B', 550)});
    game.ticks = start_ms;
    advance_clock(game, start_ms);
    ASSERT_EQ(game.state, state_over);
    const typing_game ended = game;
    // This key would clear the front letter in a game still in play, and the clock readings after
    // it lie past both deadlines, so each call would have an effect if the state were ignored.
    press_key(game, 'a');
    advance_clock(game, start_ms + 100000);
    advance_clock(game, UINT64_MAX);
    EXPECT_TRUE(same_game(game, ended));
}

TEST(random_source, draws_cover_both_ends_of_every_range) {
    struct range_case {
        int low;
        int high;
    };
    const range_case cases[] = {{0, 255}, {100, 700}, {65, 90}, {7, 7}, {-3, 3}};
    seed_random(11);
    for (const range_case& c : cases) {
        std::set<int> seen;
        // The widest range in the list has 601 values, about 330 draws for each, so a value that
        // never turns up points to the range and not to chance.
        for (int i = 0; i < 200000; ++i) {
            const int v = random_int(c.low, c.high);
            ASSERT_GE(v, c.low) << c.low << ".." << c.high;
            ASSERT_LE(v, c.high) << c.low << ".." << c.high;
            seen.insert(v);
        }
        // The draws are already known to lie within the range, so this many distinct values means
        // that each one came up. For {7, 7} that is a single value.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1))
            << c.low << ".." << c.high;
    }
    // The whole int range, whose span does not fit an int: draws still reach the far ends of both
    // halves, which a span worked out in int arithmetic (overflowed or cut) would miss.
    int lowest = INT_MAX;
    int highest = INT_MIN;
    for (int i = 0; i < 1000; ++i) {
        const int v = random_int(INT_MIN, INT_MAX);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // The int range spans 2^32 values, so 2^28 is a sixteenth of it. A thousand even draws would
    // practically never miss such a part.
    EXPECT_LT(lowest, INT_MIN + (1 << 28)) << "no draw in the lowest sixteenth of the int range";
    EXPECT_GT(highest, INT_MAX - (1 << 28)) << "no draw in the highest sixteenth of the int range";
}

TEST(random_source, the_same_seed_gives_the_same_numbers) {
    seed_random(42);
    const int a = random_int(0, 1000000);
    const int b = random_int(0, 1000000);
    // Seeding again restarts the sequence, so the next two draws must repeat a and b in the same
    // order.
    seed_random(42);
    EXPECT_EQ(random_int(0, 1000000), a);
    EXPECT_EQ(random_int(0, 1000000), b);
}

TEST(get_random_word, draws_colour_then_x_then_letter_within_their_ranges) {
    seed_random(8);
    // Repeats by hand the draws that get_random_word makes. Each is its own statement because the
    // order matters: swapping two draws, or adding one, shifts the numbers for everything after
    // it.
    const int r = random_int(0, 255);
    const int g = random_int(0, 255);
    const int b = random_int(0, 255);
    const int x = random_int(100, 700);
    const int word = random_int(65, 90);
    seed_random(8);
    const falling_letter letter = get_random_word();
    EXPECT_EQ(letter.color.r, r);
    EXPECT_EQ(letter.color.g, g);
    EXPECT_EQ(letter.color.b, b);
    EXPECT_EQ(letter.x, x);
    EXPECT_EQ(letter.word, word);
    EXPECT_EQ(letter.y, 0);

    std::set<int> words;
    std::set<int> xs;
    // With 601 possible columns each comes up about 33 times in 20000 letters, enough to expect
    // both 100 and 700.
    for (int i = 0; i < 20000; ++i) {
        const falling_letter l = get_random_word();
        ASSERT_TRUE(l.x >= 100 && l.x <= 700) << l.x;
        ASSERT_TRUE(l.word >= 'A' && l.word <= 'Z') << l.word;
        words.insert(l.word);
        xs.insert(l.x);
    }
    EXPECT_EQ(words.size(), 26U);
    // A set is sorted, so its first and last elements are the smallest and largest x drawn.
    EXPECT_EQ(*xs.begin(), 100);
    EXPECT_EQ(*xs.rbegin(), 700);
}

} // namespace
