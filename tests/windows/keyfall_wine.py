#!/usr/bin/python3
"""The Windows build under Wine: the end-to-end tests of tests/e2e/keyfall_e2e.py, run on
keyfall.exe, and what every Wine test needs (its prefix, its desktop).

Usage: keyfall_wine.py prefix PREFIX
       keyfall_wine.py TEST PREFIX PROGRAM TOOL FONT

`prefix` makes a Wine prefix (Wine's C: drive and registry) at PREFIX, or leaves an existing one.
TEST names a test of keyfall_e2e.py; it runs there as it does on Linux, with PROGRAM (keyfall.exe)
started through Wine in the prefix. Everything Wine-specific is in this file:

- Wine makes a prefix in about 10 s, once, with no display: the tests share it.
- A wineserver outlives its programs by a few seconds and keeps the display its first program
  had; a later program on another display would get no window. Each desktop ends its wineserver
  (and every Wine process with it) before its Xvfb goes, and waits for it.
- The first program of a wineserver also waits for Wine to start its own services and desktop
  process, some 3 s; a player's Windows has them running already. Each desktop starts a
  wineserver that stays up, and boots those on it, before its tests start the program, so that the
  program's start-up is timed as on Linux.
- Without a window manager, Wine waits about 2 s in DestroyWindow for one to confirm that the
  window is gone, and the process needs about 1 s more to end: the game's end would be seen some
  3 s late. Each Wine desktop runs openbox, as a player's desktop would, so that the program's end
  can be timed from its exit as on Linux.
"""

import os
import shlex
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import keyfall_e2e  # noqa: E402  (the shared tests, found beside this folder)
from keyfall_e2e import check, log  # noqa: E402

# Wine's own command: it starts the program in the same process, so the process id the tests
# see is the one on the program's windows (_NET_WM_PID).
WINE = "wine"
WINE_PREFIX = None
# How long a desktop's wineserver outlives its last program (Wine's own default is 3 s).
WINESERVER_LINGER_S = 30

# What a Windows program on Wine cannot meet: there is no other user to run it as, and Windows
# always has a display.
LEFT_OUT = {
    "unreadable font file": "Wine refuses a prefix owned by another user",
    "DISPLAY unset": "Windows always has a display",
    "DISPLAY names no server": "Windows always has a display",
}

# The tests of keyfall_e2e.py that the Windows build runs. Left out: focus_and_other_windows
# starts a window manager of its own; keyboard_layouts changes the X layout while Wine keeps the
# one it read at start-up; key_storm presses, among random keys, Windows' own shortcuts (Alt+F4
# closes a window, Alt+Space opens its menu, F10 the menu bar), which Windows handles before a
# program sees them.
TESTS = ["whole_game", "held_key", "close_window", "ends_on_its_own", "stall", "start_up_failures"]


def wine_env(base):
    """The environment with Wine's settings: the prefix, no debug output on stderr (the tests
    read the program's own lines there), and no offer to install Mono or Gecko."""
    env = dict(base)
    env["WINEPREFIX"] = WINE_PREFIX
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def make_prefix(prefix):
    """Makes the prefix unless it is there; with no display, then waits for its wineserver."""
    global WINE_PREFIX
    WINE_PREFIX = prefix
    env = wine_env({key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY")})
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        began = time.monotonic()
        subprocess.run(["wineboot", "-i"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        log("Wine prefix made in %.1f s: %s" % (time.monotonic() - began, prefix))
    # A wineserver started without a display would give the tests' programs no windows.
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=60)


class WineDesktop(keyfall_e2e.Desktop):
    """A desktop of keyfall_e2e whose programs run through Wine, with openbox managing it."""

    def __enter__(self):
        # A wineserver left by a test that was killed would hold the prefix and another display.
        stop_wineserver(self.env())
        super().__enter__()
        try:
            if self.display is not None:
                self.start_wine()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def start_wine(self):
        """Starts openbox, then a wineserver with Wine's services and desktop process."""
        # openbox runs its start-up command once it has finished starting: a window mapped
        # earlier, while it is still starting, may never be mapped at all (seen in the focus
        # test of the Linux suite), whereas its supporting-window property is set before then.
        ready = self.path("openbox-ready")
        openbox = self.spawn(
            ["openbox", "--sm-disable", "--startup", "touch %s" % shlex.quote(ready)],
            output="openbox.log")
        deadline = time.monotonic() + 30
        while not os.path.exists(ready):
            check(openbox.poll() is None, "openbox ended with status %s" % openbox.poll())
            check(time.monotonic() < deadline, "openbox did not finish starting")
            time.sleep(0.05)
        # The server stays up between the desktop's programs, and ends by itself a while after
        # the last one should the test be killed before it can end it. Wine's services outlive
        # the command that starts them and would hold any pipe given to it: they get none.
        for command in (["wineserver", "-p%d" % WINESERVER_LINGER_S],
                        ["wine", "cmd", "/c", "exit"]):
            subprocess.run(command, env=self.env(), check=True, timeout=120,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def env(self, display=True):
        return wine_env(super().env(display))

    def tool_env(self):
        # Wine's own tools (wine reg, the installer) run through desktop.run too, in the prefix.
        return wine_env(super().tool_env())

    def __exit__(self, kind, error, trace):
        # Every Wine process of the prefix goes with its wineserver, while the display is there.
        stop_wineserver(self.env())
        return super().__exit__(kind, error, trace)


def stop_wineserver(env):
    """Ends the prefix's wineserver, and every Wine program with it, and waits until it is gone."""
    for command in (["wineserver", "-k"], ["wineserver", "-w"]):
        subprocess.run(command, env=env, timeout=30, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def use_wine(prefix, program, tool, font):
    """Points keyfall_e2e at the Windows program, started through Wine on Wine desktops."""
    global WINE_PREFIX
    WINE_PREFIX = os.path.abspath(prefix)
    keyfall_e2e.PROGRAM = os.path.abspath(program)
    keyfall_e2e.TOOL = os.path.abspath(tool)
    keyfall_e2e.FONT = os.path.abspath(font)
    keyfall_e2e.LAUNCHER = [WINE]
    keyfall_e2e.LEFT_OUT_START_UP_CASES = LEFT_OUT
    keyfall_e2e.Desktop = WineDesktop


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "prefix":
        make_prefix(os.path.abspath(sys.argv[2]))
        return
    if len(sys.argv) != 6 or sys.argv[1] not in TESTS:
        sys.exit("usage: keyfall_wine.py prefix PREFIX\n"
                 "       keyfall_wine.py {%s} PREFIX PROGRAM TOOL FONT" % ",".join(TESTS))
    name = sys.argv[1]
    use_wine(*sys.argv[2:])
    keyfall_e2e.run_test(name, keyfall_e2e.TESTS[name], " under Wine")


if __name__ == "__main__":
    main()
