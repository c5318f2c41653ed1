#!/usr/bin/env bash
# Builds the rules' fuzzer with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (build-fuzz) and runs it for a bounded time from the committed corpus; a crash, a sanitizer
# report, a broken invariant or a slow input fails.
# Usage: scripts/lib/test-fuzz.sh [SECONDS]   (default 60, or KEYFALL_FUZZ_SECONDS)
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds="${1:-${KEYFALL_FUZZ_SECONDS:-60}}"
build="$keyfall_root/build-fuzz"
keyfall_install "${keyfall_build_packages[@]}" "${keyfall_test_packages[@]}" \
    "${keyfall_reliability_packages[@]}"

echo "== fuzzer build (clang, libFuzzer)"
cmake -S "$keyfall_root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYFALL_WERROR=ON -DKEYFALL_FUZZ=ON
cmake --build "$build" --target keyfall_rules_fuzzer --parallel "$(nproc)"

# Each run starts from the committed corpus alone; what it finds goes to a scratch folder.
work="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
rm -rf "$work" "$artifacts"
mkdir -p "$work" "$artifacts"

echo "== fuzzing the rules for ${seconds} s"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
"$build/keyfall_rules_fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work" "$keyfall_root/tests/fuzz/corpus" >"$build/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 60 "$build/fuzz.log"
    echo "fuzz: FAILED with status $status; replay the input with:" >&2
    for input in "$artifacts"/*; do
        [ -e "$input" ] && echo "  $build/keyfall_rules_fuzzer $input" >&2
    done
    exit 1
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$build/fuzz.log"
echo "fuzz: no crash and no broken invariant in ${seconds} s"
