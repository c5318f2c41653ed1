// random_source.h: the one shared source of uniform random integers.
#pragma once

#include <cstdint>

// Restarts the shared source from a fixed seed, so the same calls give the same numbers.
void seed_random(std::uint64_t seed);

// Restarts the shared source from the system's entropy, so every run differs.
void seed_random_from_system();

// Returns an integer drawn uniformly from low to high, both ends included; needs low <= high.
int random_int(int low, int high);
