// rules_invariants.h: what must hold after every call into the rules, judged from the state before.
#pragma once

#include "rules/game.h"

#include <cstdint>

// The two calls that change a game in play.
enum class rules_call_kind { press, advance };

// One call into the rules with its argument: a key code for a press, a clock reading for an
// advance.
struct rules_call {
    rules_call_kind kind;
    std::int32_t key_code;
    std::uint64_t now_ticks;
};

// True when a and b are the same game: every field, every letter in the same order.
bool same_game(const typing_game& a, const typing_game& b);

// Returns null when game holds every property of a game state on its own, else the name of the
// first property it breaks.
const char* broken_state_invariant(const typing_game& game);

// Returns null when game is what start_game must give at now_ticks, in play with one letter at
// the top and both deadlines ahead of the clock, else the name of the property it breaks.
const char* broken_start_invariant(const typing_game& game, std::uint64_t now_ticks);

// Returns null when after can follow before through call, else the name of the first property the
// pair breaks; before is a copy taken just ahead of the call.
const char* broken_call_invariant(const typing_game& before, const rules_call& call,
                                  const typing_game& after);
