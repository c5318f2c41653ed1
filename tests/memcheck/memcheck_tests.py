"""memcheck_tests.py: the memcheck tests (driver memcheck of tests/e2e/keyfall_e2e.py): a game of
the real program under valgrind's memcheck, with nobody at the keyboard, played by
run-memcheck.sh, which says what fails it.
"""

import os

import harness
from harness import run_script, test

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run-memcheck.sh")


class MemcheckDriver:
    """The program and valgrind's suppressions of its libraries' leaks."""

    name = "memcheck"

    def __init__(self, program, suppressions):
        self.program = program
        self.suppressions = suppressions

    def play(self, desktop):
        """Plays a game on the desktop (x11 or wayland) under memcheck: run-memcheck.sh's
        lines are this test's, and its status its verdict."""
        run_script([SCRIPT, self.program, self.suppressions, desktop],
                   "run-memcheck.sh " + desktop)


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
    os.path.abspath(options.program), os.path.abspath(options.suppressions)),
    ["--program", "--suppressions"])
