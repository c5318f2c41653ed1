// rules_fuzzer.cpp: turns bytes into a seeded game and a run of key presses and clock moves, and
// checks every call into the rules against a copy of the game taken just before it.
//
// Input layout: a 4-byte seed for the shared random source, a 4-byte start clock (so games also
// start near the 32-bit wrap), then operations of one opcode byte and its payload; bytes missing
// at the end read as zero. The opcode's low three bits choose:
//   0  press a key code of 4 bytes (any 32-bit value)
//   1  press a key code of 1 byte (letters, digits, capitals, controls)
//   2  press the front letter's key, the one key that clears something
//   3  advance the clock by 0 ms
//   4  advance by 1 byte of ms (small frames)
//   5  advance by 2 bytes of ms (up to a minute)
//   6  advance by 2 bytes of minutes (up to 45 days)
//   7  2 bytes of count and 1 byte of ms: that many frames that far apart; with opcode bit 3 set,
//      each frame first presses the front letter's key (a perfect typist)
#include "tests/fuzz/rules_fuzz_target.h"
#include "tests/fuzz/rules_invariants.h"

#include "rules/game.h"
#include "rules/random_source.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// The fake clock saturates here, about a century (36525 days) in, so that no deadline can wrap.
constexpr std::uint64_t clock_horizon_ms = std::uint64_t{36525} * 24 * 60 * 60 * 1000;
// Bounds the work one input can ask for, so that the fuzzer keeps trying new inputs: enough calls
// for a whole game and its end, but lists of hundreds of letters make each call costly.
constexpr std::uint64_t max_calls_per_input = std::uint64_t{1} << 13U;
constexpr std::uint64_t ms_per_minute = std::uint64_t{60} * 1000;

struct byte_reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

std::uint32_t take_bytes(byte_reader& in, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t byte = in.pos < in.size ? in.data[in.pos] : 0U;
        in.pos += in.pos < in.size ? 1 : 0;
        value = (value << 8U) | byte;
    }
    return value;
}

// The game being fuzzed, its copy from before the latest call, the fake clock and a count of
// calls made.
struct fuzz_run {
    typing_game game;
    typing_game before;
    std::uint64_t now_ticks;
    std::uint64_t calls;
};

void print_game(const char* label, const typing_game& game) {
    std::fprintf(stderr,
                 "  %s: state %d, flash %d, ticks %" PRIu64 ", word_ticks %" PRIu64 ", %zu letters",
                 label, game.state, game.flash, game.ticks, game.word_ticks, game.arr.size());
    for (std::size_t i = 0; i < game.arr.size() && i < 4; ++i) {
        std::fprintf(stderr, " [%c y %d]", game.arr[i].word, game.arr[i].y);
    }
    std::fprintf(stderr, "\n");
}

[[noreturn]] void report(const char* broken, const fuzz_run& run, const rules_call& call) {
    std::fprintf(stderr, "keyfall rules invariant broken: %s\n", broken);
    if (call.kind == rules_call_kind::press) {
        std::fprintf(stderr, "  call %" PRIu64 ": press_key(%" PRId32 ")\n", run.calls,
                     call.key_code);
    } else {
        std::fprintf(stderr, "  call %" PRIu64 ": advance_clock(%" PRIu64 ")\n", run.calls,
                     call.now_ticks);
    }
    print_game("before", run.before);
    print_game("after", run.game);
    std::abort();
}

// Makes one call into the rules and aborts if the game after it breaks an invariant.
void checked_call(fuzz_run& run, const rules_call& call) {
    // Assigning into the kept copy reuses its storage: no allocation per call.
    run.before = run.game;
    ++run.calls;
    if (call.kind == rules_call_kind::press) {
        press_key(run.game, call.key_code);
    } else {
        advance_clock(run.game, call.now_ticks);
    }
    if (const char* broken = broken_call_invariant(run.before, call, run.game)) {
        report(broken, run, call);
    }
}

void press(fuzz_run& run, std::int32_t key_code) {
    checked_call(run, rules_call{rules_call_kind::press, key_code, 0});
}

void press_front_key(fuzz_run& run) {
    // With no letter in play this presses 'a', which must change nothing.
    const int word = run.game.arr.empty() ? 'A' : run.game.arr.front().word;
    press(run, word + ('a' - 'A'));
}

void advance(fuzz_run& run, std::uint64_t gap_ms) {
    run.now_ticks =
        gap_ms < clock_horizon_ms - run.now_ticks ? run.now_ticks + gap_ms : clock_horizon_ms;
    checked_call(run, rules_call{rules_call_kind::advance, 0, run.now_ticks});
}

void run_operation(fuzz_run& run, byte_reader& in) {
    const std::uint32_t opcode = take_bytes(in, 1);
    switch (opcode & 7U) {
    case 0:
        press(run, static_cast<std::int32_t>(take_bytes(in, 4)));
        break;
    case 1:
        press(run, static_cast<std::int32_t>(take_bytes(in, 1)));
        break;
    case 2:
        press_front_key(run);
        break;
    case 3:
        advance(run, 0);
        break;
    case 4:
        advance(run, take_bytes(in, 1));
        break;
    case 5:
        advance(run, take_bytes(in, 2));
        break;
    case 6:
        advance(run, take_bytes(in, 2) * ms_per_minute);
        break;
    default: {
        const std::uint64_t frames = take_bytes(in, 2) + std::uint64_t{1};
        const std::uint32_t gap_ms = take_bytes(in, 1);
        const bool typist = (opcode & 8U) != 0;
        for (std::uint64_t i = 0; i < frames && run.calls < max_calls_per_input; ++i) {
            if (typist) {
                press_front_key(run);
            }
            advance(run, gap_ms);
        }
        break;
    }
    }
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer fixes the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    byte_reader in{data, size, 0};
    seed_random(take_bytes(in, 4));
    fuzz_run run{typing_game{}, typing_game{}, take_bytes(in, 4), 0};
    run.game = start_game(run.now_ticks);
    if (const char* broken = broken_start_invariant(run.game, run.now_ticks)) {
        std::fprintf(stderr, "keyfall rules invariant broken: %s\n", broken);
        print_game("start", run.game);
        std::abort();
    }
    while (in.pos < in.size && run.calls < max_calls_per_input) {
        run_operation(run, in);
    }
    return 0;
}
