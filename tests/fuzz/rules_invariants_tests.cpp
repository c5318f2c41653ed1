// rules_invariants_tests.cpp: the fuzzer's checks accept what the rules really do and name the
// property that a deliberately broken result violates.
#include "tests/fuzz/rules_invariants.h"

#include "rules/game.h"
#include "rules/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Runs the invariant checks over real rule calls, then over results spoiled by hand, and compares
// the text a check returns with the property expected. base_game plays a seeded game up to a known
// moment, make_call picks a call suited to that game, and after_call applies it to a copy, so a
// check gets the state before, the call and the state after. A null pointer from a check means
// that no property is broken. The clock values and positions used in the cases fit the start, the
// seed and the frame spacing set here, so they have to change together.
constexpr std::uint64_t start_ms = 1000;
// Frames every millisecond up to here leave three letters in play and both steps due at 4000.
constexpr std::uint64_t base_ms = 3999;
// A frame that comes after both deadlines have passed.
constexpr std::uint64_t late_ms = base_ms + 7;

// The games a checked call starts from.
enum class base_kind { in_play, front_at_last_row, over };

// The calls made on a base game.
enum class call_kind { press_front, press_other, advance_quiet, advance_due, advance_late };

// Plays one frame per millisecond from 1001 to 3999, which makes 149 fall steps and two new
// letters. The three letters then stand at y 149, 100 and 50, and flash, which starts at 1, is 0
// after an odd number of flips. The other kinds carry on from this same game.
typing_game base_game(base_kind kind) {
    // Reseeding on each call makes equal kinds give equal games. Two spoilers below depend on
    // this: they rebuild the base game to undo what the call did.
    seed_random(7);
    typing_game game = start_game(start_ms);
    for (std::uint64_t now = start_ms + 1; now <= base_ms; ++now) {
        advance_clock(game, now);
    }
    if (kind == base_kind::front_at_last_row) {
        // Row 600 still counts as in play. The fall step due at 4000 takes the letter to 601,
        // which ends the game.
        game.arr.front().y = 600;
    }
    // For the other kinds the condition fails at once. For an ended game the frames run on until
    // the 601st fall step, at clock 13020, takes the first letter past row 600.
    for (std::uint64_t now = base_ms; kind == base_kind::over && game.state == state_playing;
         ++now) {
        advance_clock(game, now);
    }
    return game;
}

// Key codes are 32 above the capital held in word, so 'A' (65) is typed as 97. The game needs at
// least one letter for the press kinds, since they read its front or back.
rules_call make_call(call_kind kind, const typing_game& game) {
    switch (kind) {
    case call_kind::press_front:
        return rules_call{rules_call_kind::press, game.arr.front().word + 32, 0};
    case call_kind::press_other:
        return rules_call{rules_call_kind::press, game.arr.back().word + 32, 0};
    case call_kind::advance_quiet:
        // The base game in play has already seen clock 3999, so repeating it makes no step.
        return rules_call{rules_call_kind::advance, 0, base_ms};
    case call_kind::advance_due:
        return rules_call{rules_call_kind::advance, 0, base_ms + 1};
    // Stands for advance_late, and gives the function a return value on every path.
    default:
        return rules_call{rules_call_kind::advance, 0, late_ms};
    }
}

// Works on a copy, so the caller keeps the state before the call to compare with. Only the field
// that belongs to the call's kind is read.
typing_game after_call(const typing_game& before, const rules_call& call) {
    typing_game after = before;
    if (call.kind == rules_call_kind::press) {
        press_key(after, call.key_code);
    } else {
        advance_clock(after, call.now_ticks);
    }
    return after;
}

TEST(rules_invariants, accept_every_real_call) {
    const base_kind bases[] = {base_kind::in_play, base_kind::front_at_last_row, base_kind::over};
    const call_kind calls[] = {call_kind::press_front, call_kind::press_other,
                               call_kind::advance_quiet, call_kind::advance_due,
                               call_kind::advance_late};
    for (const base_kind base : bases) {
        const typing_game before = base_game(base);
        // An ended game holds the first letter and the twelve that came at 2000, 3000 and so on up
        // to 13000. The three letters in play are also what the spoilers in the next test index as
        // arr[1] and arr[2].
        ASSERT_EQ(before.arr.size(), base == base_kind::over ? 13U : 3U);
        // The "other" key must not also be the front letter's key.
        ASSERT_NE(before.arr.front().word, before.arr.back().word);
        EXPECT_EQ(broken_state_invariant(before), nullptr) << "base " << static_cast<int>(base);
        for (const call_kind kind : calls) {
            const rules_call call = make_call(kind, before);
            const char* broken = broken_call_invariant(before, call, after_call(before, call));
            // The message is put together only when the check fails, so broken is not null when it
            // is streamed.
            EXPECT_EQ(broken, nullptr) << "base " << static_cast<int>(base) << ", call "
                                       << static_cast<int>(kind) << ": " << broken;
        }
    }
    seed_random(7);
    EXPECT_EQ(broken_start_invariant(start_game(start_ms), start_ms), nullptr);
}

TEST(rules_invariants, name_the_property_a_broken_result_violates) {
    // One way to spoil a real result. The rules make the call first and spoil then changes the
    // outcome, so the rest of the result stays as the rules left it.
    struct broken_case {
        const char* what;
        base_kind base;
        call_kind call;
        // A plain function pointer, which a lambda converts to only while it captures nothing.
        void (*spoil)(typing_game& after);
        // Must equal the text returned by the check word for word.
        const char* property;
    };
    // After a due call the deadlines are 4020 and 5000, so adding 20 or 1000 more looks like a
    // second step of that kind. The letter deadline taken from the clock needs the late call: 4006
    // + 1000 gives 5006, off the grid, while at 4000 the same mistake would give the correct 5000.
    const broken_case cases[] = {
        {"state 3", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.state = 3; }, "state is 1 or 2"},
        {"flash 2", base_kind::in_play, call_kind::advance_due, [](typing_game& g) { g.flash = 2; },
         "flash is 0 or 1"},
        {"fall interval 21", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.diff_ticks = 21; }, "the intervals never change"},
        {"x 701", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.arr[1].x = 701; }, "letters stay within their ranges"},
        {"word after Z", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.arr[1].word = 'Z' + 1; }, "letters stay within their ranges"},
        {"blue 256", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.arr[2].color.b = 256; }, "letters stay within their ranges"},
        {"newest lower than the one ahead", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.arr[2].y = g.arr[1].y + 1; },
         "y never increases from front to back"},
        {"in play past the limit", base_kind::front_at_last_row, call_kind::advance_due,
         [](typing_game& g) { g.state = state_playing; },
         "a game in play has no letter past the end limit"},
        {"over before the limit", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.state = state_over; },
         "a game is over only once its front letter has just passed the end limit"},
        {"over, then in play again", base_kind::over, call_kind::advance_due,
         [](typing_game& g) {
             g.state = state_playing;
             // The front letter stands at 601 here, so leaving it would also break the rule about
             // letters past the end limit. The next letter is at 552, which is fine for a game in
             // play.
             g.arr.erase(g.arr.begin());
         },
         "state only goes from 1 to 2 and never back"},
        {"over, then a letter cleared", base_kind::over, call_kind::press_front,
         [](typing_game& g) { g.arr.pop_back(); }, "a game that is over never changes"},
        {"over, then flash flipped", base_kind::over, call_kind::advance_due,
         [](typing_game& g) { g.flash = 1 - g.flash; }, "a game that is over never changes"},
        {"press moved a deadline", base_kind::in_play, call_kind::press_other,
         [](typing_game& g) { g.ticks += 20; },
         "a key press changes no deadline, no flash and no state"},
        {"matching key left the letter", base_kind::in_play, call_kind::press_front,
         [](typing_game& g) { g = base_game(base_kind::in_play); },
         "a matching key clears the front letter"},
        {"other key cleared the front", base_kind::in_play, call_kind::press_other,
         [](typing_game& g) { g.arr.erase(g.arr.begin()); },
         "a key clears at most the front letter and only when it matches"},
        {"matching key cleared two", base_kind::in_play, call_kind::press_front,
         [](typing_game& g) { g.arr.erase(g.arr.begin()); },
         "a key clears at most the front letter and only when it matches"},
        {"fall deadline moved back", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.ticks -= 20; }, "deadlines never move back"},
        {"letter deadline set from the clock", base_kind::in_play, call_kind::advance_late,
         [](typing_game& g) { g.word_ticks = late_ms + 1000; },
         "a deadline moves by whole intervals, never to the clock plus an interval"},
        {"two fall steps", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.ticks += 20; }, "no call makes more than one fall step"},
        {"two new letters", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.word_ticks += 1000; }, "no call makes more than one new letter"},
        {"end without a fall step", base_kind::front_at_last_row, call_kind::advance_quiet,
         [](typing_game& g) {
             g.state = state_over;
             // Moving the letter from 600 to 601 makes the ending itself look right. The fall
             // deadline is still 4000, which shows that no fall step took place.
             g.arr.front().y = 601;
         },
         "the game ends only in a call with a fall step"},
        {"new letter not appended", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.arr.pop_back(); },
         "letters join only at the back, one per new-letter step"},
        {"letter changed colour", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.arr[1].color.r ^= 1; },
         "letters keep their place, letter and colour"},
        {"letter rose", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) { g.arr[2].y -= 1; }, "every y only grows"},
        {"one letter did not sink", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.arr[2].y -= 1; },
         "all letters sink together, one pixel per fall step"},
        {"new letter below the top", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.arr.back().y = 2; },
         "a new letter starts at the top, moved only by a fall step in the same call"},
        {"flash kept at a fall step", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g.flash = 1 - g.flash; }, "flash flips exactly at a fall step"},
        {"fall step made early", base_kind::in_play, call_kind::advance_quiet,
         [](typing_game& g) {
             // Deadline, flash and every y change together as in a complete fall step, so only the
             // timing is wrong: the deadline was 4000 and the clock reads 3999.
             g.ticks += 20;
             g.flash = 1 - g.flash;
             for (falling_letter& letter : g.arr) {
                 ++letter.y;
             }
         },
         "a step is made only once it is due"},
        {"due steps skipped", base_kind::in_play, call_kind::advance_due,
         [](typing_game& g) { g = base_game(base_kind::in_play); },
         "a step that is due is never skipped"},
    };
    for (const broken_case& c : cases) {
        const typing_game before = base_game(c.base);
        const rules_call call = make_call(c.call, before);
        typing_game after = after_call(before, call);
        c.spoil(after);
        const char* broken = broken_call_invariant(before, call, after);
        // A std::string must not be built from a null pointer, so a result that passes every check
        // is shown as "nothing". Using a string also compares the contents rather than the
        // addresses.
        EXPECT_EQ(std::string{broken == nullptr ? "nothing" : broken}, c.property) << c.what;
    }
}

TEST(rules_invariants, catch_a_new_game_that_is_not_fresh) {
    seed_random(7);
    typing_game late = start_game(start_ms);
    // A deadline equal to the clock is already due, so it does not lie ahead of it.
    late.ticks = start_ms;
    typing_game two_letters = start_game(start_ms);
    // The copy is at y 0 like the original and the deadlines are untouched, which leaves the
    // number of letters as the only thing wrong.
    two_letters.arr.push_back(two_letters.arr.front());
    EXPECT_STREQ(broken_start_invariant(late, start_ms),
                 "a new game's deadlines lie ahead of the clock");
    EXPECT_STREQ(broken_start_invariant(two_letters, start_ms),
                 "a new game is in play, flashing, with one letter at the top");
}

} // namespace
