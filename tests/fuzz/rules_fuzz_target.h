// rules_fuzz_target.h: the fuzzing entry point, shared by libFuzzer and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>

// Plays one game driven by data and aborts, naming the property, when a call into the rules
// breaks one of the game's invariants; returns 0 otherwise. libFuzzer fixes the name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
