#!/usr/bin/env bash
# Plays a game of the real program under valgrind's memcheck, with nobody at the keyboard: in its
# own Xvfb a whole game, which ends by itself; as a native Wayland client of weston nested in one
# (where SDL draws the title bar through libdecor and presents through software GL, which valgrind
# slows to a few frames a second, and the game's letters fall one step a frame at most) a game
# closed after wayland_play_s, by SIGTERM, which SDL turns into the same SDL_QUIT as the close
# button. Fails on any invalid read or write, any use of uninitialised memory, any definite or
# indirect leak that keyfall.supp does not excuse, a non-zero exit status, or a game that ended
# before its letters could have reached the bottom.
# Usage: run-memcheck.sh PROGRAM SUPPRESSIONS [DESKTOP]   (DESKTOP: x11, the default, or wayland)
set -euo pipefail

program="$1"
suppressions="$2"
desktop="${3:-x11}"
# With no key pressed the first letter passes the bottom edge 12.02 s after the game starts.
shortest_game_s=12
# How long the native Wayland game runs under valgrind before it is closed: start-up (software
# GL compiles its shaders) and some hundred frames.
wayland_play_s=90
# Valgrind's own exit status for "errors found", kept apart from the program's statuses.
memcheck_error_status=99

tools=(valgrind Xvfb)
[ "$desktop" = x11 ] || tools+=(weston)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "memcheck: $tool is not installed (scripts/test installs it)" >&2
        exit 1
    fi
done

source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
work="$(mktemp -d)"
keyfall_xvfb_cleanup() { rm -rf "$work"; }
keyfall_start_desktop "$desktop" "$work"

close_after=()
if [ "$desktop" = wayland ]; then
    close_after=(timeout --preserve-status --signal=TERM "$wayland_play_s")
fi

started=$(date +%s%N)
status=0
(
    keyfall_enter_session
    exec timeout --kill-after=10 240 "${close_after[@]}" \
        valgrind --tool=memcheck --keep-debuginfo=yes --leak-check=full \
        --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
        --error-exitcode=$memcheck_error_status --track-origins=yes --child-silent-after-fork=yes \
        --num-callers=40 --suppressions="$suppressions" --log-file="$work/memcheck.log" "$program"
) || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))

if [ "$status" -ne 0 ]; then
    cat "$work/memcheck.log"
    if [ "$status" -eq $memcheck_error_status ]; then
        echo "memcheck: FAILED: memcheck found errors (see above)" >&2
    else
        echo "memcheck: FAILED: the program ended with status $status after ${elapsed_ms} ms" >&2
    fi
    exit 1
fi
if [ "$elapsed_ms" -lt $((shortest_game_s * 1000)) ]; then
    cat "$work/memcheck.log"
    echo "memcheck: FAILED: the game ended after ${elapsed_ms} ms, before any letter could reach the bottom" >&2
    exit 1
fi
grep -E 'definitely lost|indirectly lost|ERROR SUMMARY|suppressed:' "$work/memcheck.log" || true
echo "memcheck: a game played on $desktop for ${elapsed_ms} ms with no memory error and no leak"
