"""memcheck_tests.py: the memcheck tests (driver memcheck of tests/e2e/keyfall_e2e.py): a game of
the real program under valgrind's memcheck, with nobody at the keyboard, on the desktops of the
end-to-end drivers, valgrind its launcher as qemu-aarch64 is the arm64 driver's. In its own Xvfb a
whole game, which ends by itself; as a native Wayland client of weston nested in one (where SDL
draws the title bar through libdecor and presents through software GL, which valgrind slows to a
few frames a second, and the game's letters fall one step a frame at most) a game closed after
WAYLAND_PLAY_S, by SIGTERM, which SDL turns into the same SDL_QUIT as the close button. Fails on
any invalid read or write, any use of uninitialised memory, any definite or indirect leak that
keyfall.supp does not excuse, a non-zero exit status, or a game that ended before its letters
could have reached the bottom.
"""

import os
import re
import signal
import subprocess
import time

import harness
from desktop import WestonDriver, X11Driver
from harness import check, log, test

# With no key pressed the first letter passes the bottom edge 12.02 s after the game starts.
SHORTEST_GAME_S = 12
# How long the native Wayland game runs under valgrind before it is closed: start-up (software
# GL compiles its shaders) and some hundred frames.
WAYLAND_PLAY_S = 90
# The longest a game under valgrind may take, closed or not.
LONGEST_GAME_S = 240
# Valgrind's own exit status for "errors found", kept apart from the program's statuses.
MEMCHECK_ERROR_STATUS = 99


class MemcheckDriver:
    """The program and valgrind's suppressions of its libraries' leaks."""

    name = "memcheck"

    def __init__(self, program, suppressions, tool, font):
        self.program = program
        self.suppressions = suppressions
        self.tool = tool
        self.font = font

    def play(self, kind):
        """Plays a game on the desktop of the kind (x11 or wayland) under memcheck."""
        if kind == "x11":
            on = X11Driver(self.program, self.tool, self.font)
        else:
            on = WestonDriver(kind, self.program, self.tool, self.font)
        with on.desktop("memcheck-" + kind) as desktop:
            report = desktop.path("memcheck.log")
            on.launcher = [
                "valgrind", "--tool=memcheck", "--keep-debuginfo=yes", "--leak-check=full",
                "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
                "--error-exitcode=%d" % MEMCHECK_ERROR_STATUS, "--track-origins=yes",
                "--child-silent-after-fork=yes", "--num-callers=40",
                "--suppressions=" + self.suppressions, "--log-file=" + report]
            game = desktop.start_game()
            if kind != "x11":
                # The game is played for WAYLAND_PLAY_S, or less if it ends before: a length of
                # play, not a wait for something that must come (wait_until fails when that does
                # not come), so the process's own wait with a timeout keeps it.
                try:
                    game.process.wait(max(0, game.started + WAYLAND_PLAY_S - time.monotonic()))
                except subprocess.TimeoutExpired:
                    game.process.send_signal(signal.SIGTERM)
            status, ended = game.wait_exit(LONGEST_GAME_S - (time.monotonic() - game.started))
            elapsed = ended - game.started
            with open(report, encoding="utf-8", errors="replace") as text:
                lines = text.read().splitlines()
            if status != 0 or elapsed < SHORTEST_GAME_S:
                log("\n".join(lines))
            check(status != MEMCHECK_ERROR_STATUS, "memcheck found errors (above)")
            check(status == 0, "the program ended with status %d after %.1f s" % (status, elapsed))
            check(elapsed >= SHORTEST_GAME_S, "the game ended after %.1f s, before any letter "
                  "could reach the bottom" % elapsed)
            log("\n".join(line for line in lines if re.search(
                r"definitely lost|indirectly lost|ERROR SUMMARY|suppressed:", line)))
            log("a game played on %s for %.1f s with no memory error and no leak" % (
                kind, elapsed))


@test(runs_on=["memcheck"], timeout=300)
def whole_game_has_no_memory_error_and_no_leak(driver):
    """A whole game in its own Xvfb, which ends by itself: no invalid read or write, no use of
    uninitialised memory, no leak of the program's own, status 0, a game's length at least."""
    driver.play("x11")


@test(runs_on=["memcheck"], timeout=300)
def native_wayland_game_has_no_memory_error_and_no_leak(driver):
    """As a native Wayland client of weston nested in an Xvfb (libdecor's title bar, the GL
    present path), closed after 90 s: the same checks."""
    driver.play("wayland")


harness.driver("memcheck", "memcheck", "memcheck", lambda options, tool, font: MemcheckDriver(
    os.path.abspath(options.program), os.path.abspath(options.suppressions), tool, font),
    ["--program", "--suppressions"])
