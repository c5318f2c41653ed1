// replay_tests.cpp: whole games replayed on the rules alone, with scripted frames and typing.
#include "rules/game.h"
#include "rules/random_source.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// What a replayed game came to.
struct replay_summary {
    std::uint64_t end_ms; // clock reading of the frame that ended the game, after the start
    int cleared;          // letters typed away
    int fall_steps;
    std::size_t letters_at_end;
};

// Plays a game from start_ms with frames spaced by frame_gap(i) ms. The typist clears the front
// letter once it has sunk to react_y, for the first clear_count letters, then stops typing.
template <typename gap_fn>
replay_summary replay(std::uint64_t start_ms, int react_y, int clear_count, gap_fn frame_gap) {
    seed_random(2024);
    typing_game game = start_game(start_ms);
    replay_summary summary{0, 0, 0, 0};
    std::uint64_t now = start_ms;
    for (std::uint64_t frame = 0; game.state == state_playing; ++frame) {
        if (summary.cleared < clear_count && !game.arr.empty() && game.arr[0].y >= react_y) {
            press_key(game, game.arr[0].word + 32);
            ++summary.cleared;
        }
        now += frame_gap(frame);
        const std::uint64_t ticks_before = game.ticks;
        advance_clock(game, now);
        summary.fall_steps += static_cast<int>((game.ticks - ticks_before) / 20);
    }
    summary.end_ms = now - start_ms;
    summary.letters_at_end = game.arr.size();
    return summary;
}

std::uint64_t every_millisecond(std::uint64_t /*frame*/) {
    return 1;
}

TEST(replay, games_end_when_worked_out_by_hand) {
    // The first letter starts at y 0 and passes row 600 at its 601st fall step, 12020 ms in.
    // Every later letter arrives at a whole second, when a fall step is also due, so it starts at
    // y 1 and passes row 600 12000 ms after its arrival. A typist who clears the first n letters
    // therefore loses to letter n, which arrived at n seconds: the game ends at n * 1000 + 12000
    // with the letters of the last 13 seconds in play.
    struct replay_case {
        const char* what;
        std::uint64_t start_ms;
        int clear_count;
        std::uint64_t end_ms;
        int cleared;
        std::size_t letters_at_end;
    };
    const std::uint64_t near_32_bit_wrap = (std::uint64_t{1} << 32U) - 5000;
    const replay_case cases[] = {
        {"no key pressed", 0, 0, 12020, 0, 13},
        {"no key pressed across 2^32 ms", near_32_bit_wrap, 0, 12020, 0, 13},
        {"five letters cleared", 0, 5, 17000, 5, 13},
        {"twenty letters cleared", 1234, 20, 32000, 20, 13},
    };
    for (const replay_case& c : cases) {
        const replay_summary s = replay(c.start_ms, 300, c.clear_count, every_millisecond);
        EXPECT_EQ(s.end_ms, c.end_ms) << c.what;
        EXPECT_EQ(s.cleared, c.cleared) << c.what;
        EXPECT_EQ(s.letters_at_end, c.letters_at_end) << c.what;
        EXPECT_EQ(static_cast<std::uint64_t>(s.fall_steps), c.end_ms / 20) << c.what;
    }
}

TEST(replay, irregular_frames_keep_the_schedule) {
    // Frames 1 to 13 ms apart with a 250 ms stall every 400 frames: the missed steps are made up
    // in the following frames, so the game keeps to the schedule worked out for 1 ms frames.
    const auto irregular = [](std::uint64_t frame) -> std::uint64_t {
        return frame % 400 == 399 ? 250 : 1 + (frame * 37 + 11) % 13;
    };
    struct replay_case {
        int clear_count;
        std::uint64_t end_ms;
    };
    const replay_case cases[] = {{0, 12020}, {5, 17000}};
    for (const replay_case& c : cases) {
        const replay_summary s = replay(0, 300, c.clear_count, irregular);
        EXPECT_GE(s.end_ms, c.end_ms) << "clearing " << c.clear_count;
        EXPECT_LE(s.end_ms, c.end_ms + std::uint64_t{500}) << "clearing " << c.clear_count;
        EXPECT_EQ(s.cleared, c.clear_count);
        // The ending step is the one due at end_ms; catching up may have taken a few frames more.
        EXPECT_EQ(static_cast<std::uint64_t>(s.fall_steps), c.end_ms / 20)
            << "clearing " << c.clear_count;
    }
}

} // namespace
