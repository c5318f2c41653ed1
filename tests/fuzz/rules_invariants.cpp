// rules_invariants.cpp: the checks compare a game with its copy from before the call; they never
// work out the next state themselves, so they cannot share a mistake with the rules.
#include "tests/fuzz/rules_invariants.h"

#include <cstddef>

namespace {

// The game's numbers, written out here on purpose instead of taken from rules/game.h, so that a
// wrong constant there is caught rather than followed.
constexpr std::uint64_t fall_ms = 20;
constexpr std::uint64_t new_letter_ms = 1000;
constexpr int lowest_x = 100;
constexpr int highest_x = 700;
constexpr int lowest_word = 'A';
constexpr int highest_word = 'Z';
constexpr int lowest_component = 0;
constexpr int highest_component = 255;
// Inclusive: a front letter at y 600 is still in play, and the fall step that takes it to 601 ends
// the game.
constexpr int last_row = 600;
constexpr int lower_case_offset = 'a' - 'A';
constexpr int playing = 1;
constexpr int over = 2;

// Both ends count as inside, so an x of 100 or 700 passes.
bool in_range(int value, int low, int high) {
    return value >= low && value <= high;
}

// Leaves y out because a fall step changes it; callers compare y themselves, either for equality
// or for the expected one-pixel move.
bool same_identity(const falling_letter& a, const falling_letter& b) {
    return a.x == b.x && a.word == b.word && a.color.r == b.color.r && a.color.g == b.color.g &&
           a.color.b == b.color.b;
}

// True when after's letters, from its first, are before's letters from index skip on.
bool same_letters_from(const typing_game& before, std::size_t skip, const typing_game& after) {
    // Adding skip to the smaller side avoids an unsigned subtraction that would wrap when before
    // has fewer than skip letters. Equal totals also keep i + skip inside before.arr in the loop
    // below.
    if (after.arr.size() + skip != before.arr.size()) {
        return false;
    }
    for (std::size_t i = 0; i < after.arr.size(); ++i) {
        const falling_letter& old = before.arr[i + skip];
        if (!same_identity(old, after.arr[i]) || old.y != after.arr[i].y) {
            return false;
        }
    }
    return true;
}

// Decides from the earlier game alone whether the key should clear something, then accepts exactly
// one outcome: the list without its front letter on a match, or the untouched list otherwise.
const char* broken_press_invariant(const typing_game& before, std::int32_t key_code,
                                   const typing_game& after) {
    if (after.ticks != before.ticks || after.word_ticks != before.word_ticks ||
        after.flash != before.flash || after.state != before.state) {
        return "a key press changes no deadline, no flash and no state";
    }
    // The emptiness test must come first, since front() needs a letter. For a front 'A' (65) only
    // key code 97 matches; the capital's own code 65 does not.
    const bool matches =
        !before.arr.empty() && key_code == before.arr.front().word + lower_case_offset;
    if (matches && same_letters_from(before, 1, after)) {
        return nullptr;
    }
    if (!matches && same_letters_from(before, 0, after)) {
        return nullptr;
    }
    // Reached only on failure. A matching key that left the list untouched gets its own message;
    // every other wrong change to the letters falls through to the general one.
    if (matches && same_letters_from(before, 0, after)) {
        return "a matching key clears the front letter";
    }
    return "a key clears at most the front letter and only when it matches";
}

// Infers which steps the call made from how far each deadline moved, then requires letters, flash
// and clock to agree with that. Later checks rely on earlier ones having passed, so their order
// matters.
const char* broken_advance_invariant(const typing_game& before, std::uint64_t now_ticks,
                                     const typing_game& after) {
    // Must precede the subtractions below: these are unsigned, so a deadline that moved back would
    // show up as a huge gap.
    if (after.ticks < before.ticks || after.word_ticks < before.word_ticks) {
        return "deadlines never move back";
    }
    const std::uint64_t fall_gap = after.ticks - before.ticks;
    const std::uint64_t letter_gap = after.word_ticks - before.word_ticks;
    // With a fall deadline of 1020 and a clock of 1050, moving to 1040 gives a gap of 20 and
    // passes, while restarting from the clock at 1070 gives 50, which leaves a remainder of 10.
    if (fall_gap % fall_ms != 0 || letter_gap % new_letter_ms != 0) {
        return "a deadline moves by whole intervals, never to the clock plus an interval";
    }
    if (fall_gap > fall_ms) {
        return "no call makes more than one fall step";
    }
    if (letter_gap > new_letter_ms) {
        return "no call makes more than one new letter";
    }
    // The gaps can now only be zero or one whole interval, so each maps to 0 or 1 step.
    const int falls = fall_gap == 0 ? 0 : 1;
    const std::size_t added = letter_gap == 0 ? 0 : 1;
    // The caller has already dealt with games that were over before the call, so an over state
    // here means this call ended the game.
    if (after.state == over && falls == 0) {
        return "the game ends only in a call with a fall step";
    }
    // This size check also makes after.arr[i] valid for each old index below, and back() valid
    // when a letter was added.
    if (after.arr.size() != before.arr.size() + added) {
        return "letters join only at the back, one per new-letter step";
    }
    for (std::size_t i = 0; i < before.arr.size(); ++i) {
        const falling_letter& old = before.arr[i];
        const falling_letter& now = after.arr[i];
        if (!same_identity(old, now)) {
            return "letters keep their place, letter and colour";
        }
        // The equality test below would reject this too; testing it separately gives upward
        // movement its own message.
        if (now.y < old.y) {
            return "every y only grows";
        }
        if (now.y != old.y + falls) {
            return "all letters sink together, one pixel per fall step";
        }
    }
    // When both steps happen in one call the new letter must be at y 1, otherwise at y 0.
    if (added == 1 && after.arr.back().y != falls) {
        return "a new letter starts at the top, moved only by a fall step in the same call";
    }
    // The flip 1 - flash swaps 0 and 1, so it depends on before.flash already being one of those
    // two.
    if (after.flash != (falls == 1 ? 1 - before.flash : before.flash)) {
        return "flash flips exactly at a fall step";
    }
    // Compares the clock with the deadlines from before the call, as the new ones have already
    // moved on. A clock equal to the deadline counts as due.
    if ((falls == 1 && now_ticks < before.ticks) || (added == 1 && now_ticks < before.word_ticks)) {
        return "a step is made only once it is due";
    }
    // With the check above, this makes a step happen exactly when its old deadline has been
    // reached. A clock several intervals late still demands just one step of each kind per call.
    if ((falls == 0 && now_ticks >= before.ticks) ||
        (added == 0 && now_ticks >= before.word_ticks)) {
        return "a step that is due is never skipped";
    }
    return nullptr;
}

} // namespace

bool same_game(const typing_game& a, const typing_game& b) {
    return a.state == b.state && a.flash == b.flash && a.ticks == b.ticks &&
           a.word_ticks == b.word_ticks && a.diff_ticks == b.diff_ticks &&
           a.word_diff_ticks == b.word_diff_ticks && same_letters_from(a, 0, b);
}

// Looks at one game without its history, so it serves both a fresh game and the result of any
// call.
const char* broken_state_invariant(const typing_game& game) {
    if (game.state != playing && game.state != over) {
        return "state is 1 or 2";
    }
    if (game.flash != 0 && game.flash != 1) {
        return "flash is 0 or 1";
    }
    if (game.diff_ticks != fall_ms || game.word_diff_ticks != new_letter_ms) {
        return "the intervals never change";
    }
    for (const falling_letter& letter : game.arr) {
        if (!in_range(letter.x, lowest_x, highest_x) ||
            !in_range(letter.word, lowest_word, highest_word) || letter.y < 0 ||
            !in_range(letter.color.r, lowest_component, highest_component) ||
            !in_range(letter.color.g, lowest_component, highest_component) ||
            !in_range(letter.color.b, lowest_component, highest_component)) {
            return "letters stay within their ranges";
        }
    }
    // Equal heights are allowed. This order makes the front letter the lowest on screen, which is
    // why the end-limit checks below look at no other letter. Starting at 1 skips lists of fewer
    // than two letters.
    for (std::size_t i = 1; i < game.arr.size(); ++i) {
        if (game.arr[i].y > game.arr[i - 1].y) {
            return "y never increases from front to back";
        }
    }
    if (game.state == playing && !game.arr.empty() && game.arr.front().y > last_row) {
        return "a game in play has no letter past the end limit";
    }
    // Exactly 601 is required, not merely more than 600, because letters sink one pixel per step
    // and the game stops at the first one past the limit. The emptiness test guards front().
    if (game.state == over && (game.arr.empty() || game.arr.front().y != last_row + 1)) {
        return "a game is over only once its front letter has just passed the end limit";
    }
    return nullptr;
}

const char* broken_start_invariant(const typing_game& game, std::uint64_t now_ticks) {
    if (const char* broken = broken_state_invariant(game)) {
        return broken;
    }
    // The size test comes before arr[0], so an empty list is reported rather than read.
    if (game.state != playing || game.flash != 1 || game.arr.size() != 1 || game.arr[0].y != 0) {
        return "a new game is in play, flashing, with one letter at the top";
    }
    // A deadline equal to the clock fails as well, since it would already be due.
    if (game.ticks <= now_ticks || game.word_ticks <= now_ticks) {
        return "a new game's deadlines lie ahead of the clock";
    }
    return nullptr;
}

// Checks the resulting state first, then the finished-game rule, then the rules for the kind of
// call. The earlier game is not validated here, so it should be one that has already passed the
// start or call checks.
const char* broken_call_invariant(const typing_game& before, const rules_call& call,
                                  const typing_game& after) {
    if (const char* broken = broken_state_invariant(after)) {
        return broken;
    }
    if (before.state == over && after.state != over) {
        return "state only goes from 1 to 2 and never back";
    }
    // Covers both kinds of call and returns either way, so a finished game is never held to the
    // key or deadline rules, which would demand changes from it.
    if (before.state == over) {
        return same_game(before, after) ? nullptr : "a game that is over never changes";
    }
    if (call.kind == rules_call_kind::press) {
        return broken_press_invariant(before, call.key_code, after);
    }
    if (const char* broken = broken_advance_invariant(before, call.now_ticks, after)) {
        return broken;
    }
    // Checked last: with the steps above judged right, this judges step_due against them.
    if (step_due(before, call.now_ticks) == same_game(before, after)) {
        // Equal answers are the failure: step_due true with an unchanged game, or false with a
        // changed one.
        return "step_due says whether advancing the clock makes a step";
    }
    return nullptr;
}
