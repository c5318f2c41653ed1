// random_source.cpp: one 64-bit Mersenne Twister shared by the whole program.
#include "rules/random_source.h"

#include <random>

namespace {

// The engine's output sequence is fixed by the C++ standard, and the range reduction below is
// our own, so a seeded run draws the same numbers with any standard library.
std::mt19937_64& engine() {
    static std::mt19937_64 shared_engine{0};
    return shared_engine;
}

} // namespace

void seed_random(std::uint64_t seed) {
    engine().seed(seed);
}

void seed_random_from_system() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    engine().seed((high << 32U) ^ low);
}

int random_int(int low, int high) {
    const std::uint64_t span =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    // Rejecting the top partial block keeps every value equally likely.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % span + 1) % span;
    std::uint64_t draw = engine()();
    while (draw > limit) {
        draw = engine()();
    }
    return static_cast<int>(static_cast<std::int64_t>(low) +
                            static_cast<std::int64_t>(draw % span));
}
