// long_play_tests.cpp: a whole day of clock time on the rules alone, with a typist who clears
// every letter as soon as it appears, at steady and at irregular frame rates.
#include "rules/game.h"
#include "rules/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

constexpr std::uint64_t day_ms = std::uint64_t{24} * 60 * 60 * 1000;
// Half a day before the 32-bit millisecond count wraps, so the day runs across it.
constexpr std::uint64_t start_ms = (std::uint64_t{1} << 32U) - day_ms / 2;
// The schedule: one new letter per 1000 ms and one fall step per 20 ms of clock time.
constexpr std::uint64_t letters_per_day = day_ms / 1000;
constexpr std::uint64_t falls_per_day = day_ms / 20;

// What a day of play came to, counted from what the game showed after each frame.
struct day_summary {
    std::uint64_t frames;
    std::uint64_t new_letters;
    std::uint64_t fall_steps;
    std::uint64_t catch_up_frames; // frames at the day's last clock reading still making steps
    std::uint64_t longest_gap_ms;
    std::size_t most_letters;
    int lowest_cleared_y;
    bool ahead_of_schedule; // some frame had made more steps than were due by its clock reading
    bool ended;
};

// Plays one frame the way the main loop does: the typist's key first, then the timed steps.
// Returns true when the frame made a step.
bool play_frame(typing_game& game, std::uint64_t now, day_summary& s) {
    if (!game.arr.empty()) {
        s.lowest_cleared_y = std::max(s.lowest_cleared_y, game.arr.front().y);
        press_key(game, game.arr.front().word + 32);
    }
    const std::size_t letters_before = game.arr.size();
    const int flash_before = game.flash;
    advance_clock(game, now);
    // Every fall step flips flash, and a new letter is the only way the list grows.
    const std::uint64_t falls = game.flash != flash_before ? 1 : 0;
    const std::uint64_t added = game.arr.size() - letters_before;
    s.fall_steps += falls;
    s.new_letters += added;
    s.most_letters = std::max(s.most_letters, game.arr.size());
    s.ended = s.ended || game.state != state_playing;
    const std::uint64_t elapsed = now - start_ms;
    s.ahead_of_schedule =
        s.ahead_of_schedule || s.fall_steps > elapsed / 20 || s.new_letters > elapsed / 1000;
    ++s.frames;
    return falls + added != 0;
}

// Plays a day with frames spaced by next_gap(), then frames at the day's last clock reading, as a
// fast loop would show, until a frame makes no step.
template <typename gap_fn> day_summary play_day(gap_fn next_gap) {
    seed_random(86400);
    typing_game game = start_game(start_ms);
    day_summary s{};
    const std::uint64_t end_ms = start_ms + day_ms;
    for (std::uint64_t now = start_ms; now < end_ms;) {
        const std::uint64_t gap = next_gap();
        s.longest_gap_ms = std::max(s.longest_gap_ms, gap);
        now = std::min(now + gap, end_ms);
        play_frame(game, now, s);
    }
    while (play_frame(game, end_ms, s)) {
        ++s.catch_up_frames;
    }
    return s;
}

void expect_day_on_schedule(const day_summary& s, const char* what) {
    EXPECT_EQ(s.new_letters, letters_per_day) << what;
    EXPECT_EQ(s.fall_steps, falls_per_day) << what;
    EXPECT_FALSE(s.ahead_of_schedule) << what;
    EXPECT_FALSE(s.ended) << what;
    // The typist clears one letter per frame and a frame brings at most one, so a letter is
    // gone in the frame after it came, at most one fall step down.
    EXPECT_LE(s.most_letters, 1U) << what;
    EXPECT_LE(s.lowest_cleared_y, 1) << what;
}

TEST(long_play, a_day_of_millisecond_frames_keeps_the_schedule_exactly) {
    const day_summary s = play_day([] { return std::uint64_t{1}; });
    expect_day_on_schedule(s, "1 ms frames");
    EXPECT_EQ(s.frames, day_ms + 1);
    EXPECT_EQ(s.catch_up_frames, 0U);
}

TEST(long_play, a_day_of_irregular_frames_catches_up_to_the_schedule) {
    // Mostly 0 to 16 ms apart, about one frame in ten thousand held up for 0.1 to 2 s, and a few
    // in a million for a second up to ten minutes. The engine is the test's own, so the game's
    // letters are the same as in the steady day.
    std::mt19937_64 gaps{20240601};
    const auto irregular = [&gaps]() -> std::uint64_t {
        const std::uint64_t kind = gaps() % 1000000;
        if (kind < 2) {
            return 1000 + gaps() % 600000;
        }
        if (kind < 100) {
            return 100 + gaps() % 1901;
        }
        return gaps() % 17;
    };
    const day_summary s = play_day(irregular);
    expect_day_on_schedule(s, "irregular frames");
    EXPECT_GE(s.longest_gap_ms, std::uint64_t{60000}) << "the day must include a long stall";
}

TEST(long_play, frames_a_minute_apart_still_bring_every_step) {
    // Every frame but the catch-up ones at the end comes a minute late: each makes one step of
    // each kind, so the game falls ever further behind during the day and the catch-up at the
    // end has to bring almost the whole day's fall steps.
    const day_summary s = play_day([] { return std::uint64_t{60000}; });
    expect_day_on_schedule(s, "frames a minute apart");
    EXPECT_EQ(s.frames - s.catch_up_frames - 1, day_ms / 60000);
}

} // namespace
