// game.cpp: the rules of play, driven by clock readings passed in by the caller.
#include "rules/game.h"

#include "rules/random_source.h"

falling_letter get_random_word() {
    falling_letter letter{};
    letter.color.r = random_int(min_color_component, max_color_component);
    letter.color.g = random_int(min_color_component, max_color_component);
    letter.color.b = random_int(min_color_component, max_color_component);
    letter.x = random_int(min_letter_x, max_letter_x);
    letter.word = random_int(first_letter_code, last_letter_code);
    letter.y = 0;
    return letter;
}

typing_game start_game(std::uint64_t now_ticks) {
    typing_game game{};
    game.state = state_playing;
    game.flash = 1;
    game.diff_ticks = fall_interval_ms;
    game.ticks = now_ticks + game.diff_ticks;
    game.word_diff_ticks = new_letter_interval_ms;
    game.word_ticks = now_ticks + game.word_diff_ticks;
    game.arr.push_back(get_random_word());
    return game;
}

void press_key(typing_game& game, std::int32_t key_code) {
    if (game.state != state_playing || game.arr.empty()) {
        return;
    }
    if (key_code == game.arr.front().word + key_offset) {
        game.arr.erase(game.arr.begin());
    }
}

void advance_clock(typing_game& game, std::uint64_t now_ticks) {
    if (game.state != state_playing) {
        return;
    }
    // Deadlines move by exactly their interval, so a late frame is made up by the next ones
    // instead of shifting the whole schedule.
    if (now_ticks >= game.word_ticks) {
        game.word_ticks += game.word_diff_ticks;
        game.arr.push_back(get_random_word());
    }
    if (now_ticks >= game.ticks) {
        game.ticks += game.diff_ticks;
        game.flash = 1 - game.flash;
        for (falling_letter& letter : game.arr) {
            letter.y += 1;
        }
        // The oldest letter is always the lowest, so it alone decides the end.
        if (!game.arr.empty() && game.arr.front().y > end_limit) {
            game.state = state_over;
        }
    }
}

bool step_due(const typing_game& game, std::uint64_t now_ticks) {
    return game.state == state_playing && (now_ticks >= game.ticks || now_ticks >= game.word_ticks);
}
