"""wine.py: the driver of the Windows build under Wine: the desktop tests' X11 driver with
keyfall.exe started through Wine in a prefix the tests share. Everything Wine needs is here:

- Wine makes a prefix in about 10 s, once, with no display: the tests share it (make_prefix, the
  fixture windows.prefix).
- A wineserver outlives its programs by a few seconds and keeps the display its first program
  had; a later program on another display would get no window. Each desktop ends its wineserver
  (and every Wine process with it) before its Xvfb goes, and waits for it.
- The first program of a wineserver also waits for Wine to start its own services and desktop
  process, some 3 s; a player's Windows has them running already. Each desktop starts a
  wineserver that stays up, and boots those on it, before its tests start the program, so that
  the program's start-up is timed as on Linux.
- Without a window manager, Wine waits about 2 s in DestroyWindow for one to confirm that the
  window is gone, and the process needs about 1 s more to end: the game's end would be seen some
  3 s late. Each Wine desktop runs openbox, as a player's desktop would, so that the program's
  end can be timed from its exit as on Linux.
- Windows' scale is the prefix's LogPixels (HKCU\\Control Panel\\Desktop), which Wine reads as a
  program starts; each desktop sets it to its own scale before it boots Wine's services, and
  back to 96 when it ends.
"""

import os
import shlex
import subprocess
import time
from fractions import Fraction

from desktop import Desktop, X11Driver
from displays import UNSCALED_DPI
import harness
from harness import log, test

# How long a desktop's wineserver outlives its last program (Wine's own default is 3 s).
WINESERVER_LINGER_S = 30


def wine_env(base, prefix):
    """The environment with Wine's settings: the prefix, no debug output on stderr (the tests
    read the program's own lines there), and no offer to install Mono or Gecko."""
    env = dict(base)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def make_prefix(prefix):
    """Makes the prefix unless it is there; with no display, then waits for its wineserver."""
    env = wine_env({key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY")}, prefix)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        began = time.monotonic()
        subprocess.run(["wineboot", "-i"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        log("Wine prefix made in %.1f s: %s" % (time.monotonic() - began, prefix))
    # A wineserver started without a display would give the tests' programs no windows.
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=60)


def stop_wineserver(env):
    """Ends the prefix's wineserver, and every Wine program with it, and waits until it is gone."""
    for command in (["wineserver", "-k"], ["wineserver", "-w"]):
        subprocess.run(command, env=env, timeout=30, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class WineDesktop(Desktop):
    """A desktop whose programs run through Wine, with openbox managing it."""

    def start_session(self):
        """Starts openbox, then a wineserver with Wine's services and desktop process."""
        # A wineserver left by a test that was killed would hold the prefix and another display.
        stop_wineserver(self.env())
        # Every desktop sets its scale, also 1: a killed test may have left another. Wine's
        # services, which the command starts, read it as they start: they go with the server,
        # which saves the registry as it ends.
        self.set_log_pixels(self.dpi())
        stop_wineserver(self.env())
        ready = self.path("openbox-ready")
        self.start_openbox("touch %s" % shlex.quote(ready), lambda: os.path.exists(ready),
                           "finished starting")
        # The server stays up between the desktop's programs, and ends by itself a while after
        # the last one should the test be killed before it can end it.
        self.wine_tool(["wineserver", "-p%d" % WINESERVER_LINGER_S])
        self.wine_tool(["wine", "cmd", "/c", "exit"])

    def set_log_pixels(self, dpi):
        """Sets the prefix's LogPixels, the DPI Windows' display settings set."""
        self.wine_tool(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"])

    def wine_tool(self, command):
        """Runs one of Wine's own tools in the prefix. Its output, with Wine's errors, goes to
        wine-tools.log in the desktop's folder, not to a pipe: Wine's services, which the first
        command of a server starts, outlive it and would hold a pipe open. A failure quotes it."""
        log_path = self.path("wine-tools.log")
        env = dict(self.env(), WINEDEBUG="fixme-all")
        with open(log_path, "a") as output:
            output.write("$ %s\n" % shlex.join(command))
            output.flush()
            status = subprocess.run(command, env=env, timeout=120, stdin=subprocess.DEVNULL,
                                    stdout=output, stderr=subprocess.STDOUT).returncode
        if status != 0:
            with open(log_path) as output:
                raise harness.Failure("%s ended with status %d; Wine's output (%s):\n%s" % (
                    shlex.join(command), status, log_path, output.read()[-4000:]))

    def apply_scale(self):
        """Wine reads no Xft.dpi: its scale is LogPixels, set in start_session."""

    def env(self, display=True):
        return wine_env(super().env(display), self.driver.prefix)

    def tool_env(self):
        # Wine's own tools (wine reg, an installer) run through desktop.run too, in the prefix.
        return wine_env(super().tool_env(), self.driver.prefix)

    def stop_session(self):
        # Every Wine process of the prefix goes with its wineserver, while the display is there.
        if self.display is not None:
            if self.scale != 1:
                self.set_log_pixels(UNSCALED_DPI)
            stop_wineserver(self.env())


class WineDriver(X11Driver):
    """keyfall.exe of a Windows build folder, started through Wine (which runs it in the same
    process, so the process id the tests see is the one on its windows) in the prefix."""

    name = "wine"
    desktop_class = WineDesktop
    launcher = ["wine"]
    # 200 %, 150 % and 125 %, which Windows offers and most laptops ship with.
    scales = (Fraction(2), Fraction(3, 2), Fraction(5, 4))

    def __init__(self, prefix, build, version, tool, font):
        super().__init__(os.path.join(build, "keyfall.exe"), tool, font)
        self.prefix = prefix
        self.build = build
        self.version = version

    def package(self, extension):
        """The build's installer ("exe") or zip."""
        return os.path.join(self.build, "keyfall-%s-win64.%s" % (self.version, extension))

    def with_prefix(self, prefix):
        """The same driver on another prefix."""
        return WineDriver(prefix, self.build, self.version, self.tool, self.font)


@test(runs_on=["wine"], timeout=210, sets_up=True)
def prefix(driver):
    """The prefix the Windows tests share, made once before them (wineboot takes some 10 s)."""
    make_prefix(driver.prefix)


harness.driver("wine", "windows", "windows", lambda options, tool, font: WineDriver(
    os.path.abspath(options.wine_prefix), os.path.abspath(options.windows_build),
    options.version, tool, font), ["--wine-prefix", "--windows-build", "--version"], 30)
