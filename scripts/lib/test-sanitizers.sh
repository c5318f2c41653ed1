#!/usr/bin/env bash
# Builds the game and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)
# and runs every test except the end-to-end and valgrind ones; any sanitizer report fails.
# Usage: scripts/lib/test-sanitizers.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="${1:-$keyfall_root/build-asan}"
keyfall_install "${keyfall_build_packages[@]}" "${keyfall_test_packages[@]}" \
    "${keyfall_reliability_packages[@]}"

echo "== sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer)"
keyfall_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEYFALL_WERROR=ON -DKEYFALL_SANITIZE=ON

# The build stops at the first report (-fno-sanitize-recover=all); these make the report say
# where, and make leaks at exit count. The only leak excused is libdbus's own, by the programs
# themselves (tests/memcheck/sanitizer_suppressions.cpp), as some tests clear the environment.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "== tests under the sanitizers"
cd "$build"
# End-to-end tests (on X, on weston, under Wine, in a browser) time the real program against the
# wall clock, which the sanitizers slow down, and on weston libdecor's plugin and fontconfig leak
# at exit, out of the program's reach; valgrind cannot run a sanitized program.
ctest --output-on-failure --timeout 600 --label-exclude 'e2e|wayland|windows|web|memcheck'

# A report from a process whose status a test did not check must fail the run all the same.
if grep -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' Testing/Temporary/LastTest.log; then
    echo "sanitizers: a report above came from a test that passed" >&2
    exit 1
fi
echo "sanitizers: no report"
