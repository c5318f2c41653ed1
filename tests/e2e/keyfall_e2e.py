#!/usr/bin/python3
"""End-to-end tests of keyfall: the real program in an X server of its own, played with xdotool.

Usage: keyfall_e2e.py TEST PROGRAM TOOL FONT [DESKTOP]

TEST names one of the tests below, PROGRAM is the built keyfall, TOOL the built keyfall_e2e_tool
(which reads letters off the window) and FONT the font file the program draws with, for the
tool's reference letters. DESKTOP is the kind of desktop the tests play on (displays.py): x11,
the default, a private Xvfb; wayland or xwayland, weston nested in one, with the program a native
Wayland client or an X client of weston's Xwayland. Every test starts its own display servers
and ends everything it started, also on failure. The program is observed from outside only: its
window, its exit status and its stderr.
"""

import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The display servers and the close request are shared with the install tests, which have no
# test build; compiling the module must leave no cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import displays  # noqa: E402
from displays import end_process, SCREEN  # noqa: E402,F401  (part of this module's interface)

# What a player can see of the game's timing: letters sink one pixel every 20 ms, a new one comes
# every second, and the first letter, placed at the top edge, ends the game after 601 steps.
FALL_STEP = 0.020
LETTER_EVERY = 1.0
GAME_LENGTH = 601 * FALL_STEP
WINDOW_SIZE = (800, 600)

# A letter is where the clock puts it within this many pixels (160 ms): screenshots and key
# presses go through other processes, and a loaded machine adds some frames of delay.
POSITION_TOLERANCE = 8
# The game's end may come this much before or after the time its clock gives.
END_TOLERANCE = 0.5
# Looks for a letter use an x within this many pixels of where it was seen (x never changes).
COLUMN_TOLERANCE = 2
# A letter is read only when its best reference fits this well (thousandths of overlap) and
# clearly better than the next-best letter; anything less is looked at again.
READABLE_SCORE = 800
READABLE_MARGIN = 60
# A letter drawn this close to white (on its most coloured channel) is not read.
READABLE_CONTRAST = 40
# Below this ink row a letter may be cut by the bottom edge and is not read.
LAST_FULL_ROW = 590
# The fewest pixels of pure white in a frame: 13 letters cover well under a tenth of the window.
MIN_WHITE_SHARE = 0.85

PROGRAM, TOOL, FONT = None, None, None
# The kind of desktop a Desktop is by default: set from the command line.
DESKTOP = "x11"
# Where the close button of the game's title bar is, from the top-right corner of the window's
# own picture: the decorations that SDL draws through libdecor on Wayland and weston's frame of
# an Xwayland window both have it in the last 32 pixels of a title bar over 20 pixels high.
CLOSE_BUTTON_OFFSET = (-16, -12)
# What starts the program, before its path: empty for a Linux build; a Windows build's suite
# (tests/windows/keyfall_wine.py) sets Wine here and runs the same tests.
LAUNCHER = []
# Start-up failure cases a platform cannot meet, by name, with the reason.
LEFT_OUT_START_UP_CASES = {}


def die_with_test():
    """Runs in each child before it starts: the child is killed if this test is killed (as
    CTest does on a time-out) before it could end the child itself."""
    displays.die_with_parent()


class Failure(Exception):
    """A check of the program failed."""


def check(condition, message):
    """Raises Failure with the message unless the condition holds."""
    if not condition:
        raise Failure(message)


def log(message):
    """Prints a progress line, flushed so that CTest shows it even when the test hangs."""
    print(message, flush=True)


class Letter:
    """One letter read off the window; x, y is the top-left corner of its image."""

    def __init__(self, fields):
        self.ch = fields[1]
        self.x = int(fields[2])
        self.y = int(fields[3])
        self.score = int(fields[4])
        self.runner_up = fields[5]
        self.runner_up_score = int(fields[6])
        self.color = fields[7]
        self.ink_left = int(fields[8])
        self.bottom = int(fields[9])
        self.contrast = int(fields[10])

    def readable(self):
        return (self.score >= READABLE_SCORE
                and self.score - self.runner_up_score >= READABLE_MARGIN
                and self.contrast >= READABLE_CONTRAST
                and self.bottom <= LAST_FULL_ROW)

    def __repr__(self):
        return "%s at (%d, %d) [fit %d, next %s %d]" % (
            self.ch, self.x, self.y, self.score, self.runner_up, self.runner_up_score)


class View:
    """One screenshot of the game's window, as e2e_tool read it."""

    def __init__(self, output, picture):
        self.picture = picture
        self.letters = []
        # Where the window's picture lies in the compositor's output; (0, 0) on plain X.
        self.at = (0, 0)
        for line in output.splitlines():
            fields = line.split()
            if fields[0] == "at":
                self.at = (int(fields[1]), int(fields[2]))
            elif fields[0] == "time":
                self.time = float(fields[1])
            elif fields[0] == "size":
                self.size = (int(fields[1]), int(fields[2]))
            elif fields[0] == "white":
                self.white_share = int(fields[1]) / int(fields[3])
            elif fields[0] == "left-strip-ink":
                self.left_strip_ink = int(fields[1])
            elif fields[0] == "letter":
                self.letters.append(Letter(fields))

    def count(self):
        """Every letter on the window, read or not."""
        return len(self.letters)

    def readable(self):
        return [letter for letter in self.letters if letter.readable()]

    def front(self):
        """The lowest letter, which is the oldest one, when it can be read; else None."""
        if not self.letters:
            return None
        lowest = max(self.letters, key=lambda letter: letter.bottom)
        return lowest if lowest.readable() else None

    def find(self, ch, x, y):
        """The readable letter ch near (x, y), or None."""
        for letter in self.letters:
            if (letter.ch == ch and letter.readable()
                    and abs(letter.x - x) <= COLUMN_TOLERANCE
                    and abs(letter.y - y) <= POSITION_TOLERANCE):
                return letter
        return None

    def anything_near(self, x, y):
        """Any letter, read or not, whose image starts near (x, y)."""
        return [letter for letter in self.letters
                if abs(letter.x - x) <= COLUMN_TOLERANCE + 2
                and abs(letter.y - y) <= POSITION_TOLERANCE + 2]

    def describe(self):
        return "%s (picture %s)" % (self.letters, self.picture)


def expected_y(letter, seen_at, now):
    """Where a letter seen at time seen_at stands at time now."""
    return letter.y + round((now - seen_at) / FALL_STEP)


class Game:
    """One running keyfall process on a desktop."""

    def __init__(self, desktop, program, env, user=None):
        self.desktop = desktop
        self.stderr_path = desktop.path("keyfall-%d.stderr" % len(desktop.processes))
        command = LAUNCHER + [program] if user is None else [
            "setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups", program]
        self.started = time.monotonic()
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, env=env, cwd=desktop.folder,
                                            stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr,
                                            start_new_session=True, preexec_fn=die_with_test)
        desktop.processes.append(self.process)
        self.window = None

    def wait_window(self, timeout=20):
        """Waits for the game's window and returns the id of the X window to look at: the game's
        own on plain X, the compositor's output under weston, once the game's white window shows
        there (for an Xwayland client, also once its X window is on weston's Xwayland)."""
        deadline = time.monotonic() + timeout
        if self.desktop.weston is None:
            self.window = self.find_x_window(self.desktop.tool_env(), deadline)
            return self.window
        if self.desktop.kind == "xwayland":
            env = dict(self.desktop.tool_env(), DISPLAY=self.desktop.weston.xwayland_display)
            self.x_window = self.find_x_window(env, deadline)
        self.window = self.desktop.weston.output_window
        while True:
            view = self.look("window")
            # A white title bar is white too, but no window: the game's is much larger.
            if view is not None and view.size[0] >= WINDOW_SIZE[0] // 2 and \
                    view.size[1] >= WINDOW_SIZE[1] // 2:
                break
            check(self.running(), "the program ended before its window showed")
            check(time.monotonic() < deadline, "no white window showed in weston's output")
            time.sleep(0.1)
        return self.window

    def find_x_window(self, env, deadline):
        """The game's visible X window on the display of env. xdotool's search walks the whole
        window tree and gives up on the first window that vanishes under it (a window manager's
        frame of a program that ended, say), so a failed search is tried again."""
        while True:
            result = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                       str(self.process.pid)], env=env, check_status=False)
            if result.returncode == 0 and result.stdout.split():
                return int(result.stdout.split()[0])
            check(self.running(), "the program ended before its window showed")
            check(time.monotonic() < deadline, "no window of the program showed: %s" %
                  result.stderr.strip())
            time.sleep(0.05)

    def close(self):
        """Closes the game's window as a player does: the window manager's close request on
        plain X; under weston a click on the close button of the window's title bar. Returns
        the moment the request was made."""
        if self.desktop.weston is None:
            self.desktop.close(self.window)
            return time.monotonic()
        view = self.look("close")
        check(view is not None, "the game's window cannot be read to find its close button")
        x = view.at[0] + view.size[0] + CLOSE_BUTTON_OFFSET[0]
        y = view.at[1] + CLOSE_BUTTON_OFFSET[1]
        # The pointer enters weston's output right on the button (weston takes its place from
        # there) and rests on it a moment before the click, as a player's does.
        self.desktop.run(["xdotool", "mousemove", "--sync", str(x), str(y), "sleep", "0.1",
                          "click", "1"])
        clicked = time.monotonic()
        self.desktop.park_pointer()
        return clicked

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        """Waits for the program to end; returns its exit status and the time it ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.process.poll()
            if status is not None:
                return status, time.monotonic()
            time.sleep(0.005)
        raise Failure("the program was still running %.1f s after start" %
                      (time.monotonic() - self.started))

    def stderr_lines(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as stderr:
            return stderr.read().splitlines()

    def own_lines(self):
        """The program's own report lines; libraries may print lines of their own."""
        return [line for line in self.stderr_lines() if line.startswith("keyfall:")]

    def look(self, label="look"):
        return self.desktop.look(self.window, label)

    def signal(self, number):
        os.kill(self.process.pid, number)


class Desktop:
    """An Xvfb of our own with everything started on it; ending it ends them all."""

    def __init__(self, name, with_display=True, kind=None):
        self.name = name
        self.with_display = with_display
        # x11, wayland or xwayland (see displays.py).
        self.kind = kind or DESKTOP
        check(self.kind in displays.KINDS, "no desktop of the kind %s" % self.kind)
        self.processes = []
        self.folder = tempfile.mkdtemp(prefix="keyfall-e2e-%s-" % name)
        self.pictures = []
        self.looks = 0
        self.tool = None
        self.xvfb = None
        self.weston = None
        # The X display that the tools drive (keys, clicks, screenshots): the Xvfb.
        self.display = None

    def __enter__(self):
        if self.with_display:
            self.start_xvfb()
            if self.kind != "x11":
                self.start_weston()
        return self

    def start_xvfb(self):
        try:
            self.xvfb, self.display = displays.start_xvfb(
                self.path("xvfb.log"),
                screen=displays.SCREEN if self.kind == "x11" else displays.WESTON_SCREEN)
        except displays.DisplayFailure as failure:
            raise Failure(str(failure))
        log("%s: Xvfb on display %s" % (self.name, self.display))

    def start_weston(self):
        """weston nested in the Xvfb, with its desktop shell and Xwayland."""
        try:
            self.weston = displays.start_weston(self.folder, self.display)
        except displays.DisplayFailure as failure:
            raise Failure(str(failure))
        log("%s: weston on %s, Xwayland on %s, its output in window %d" % (
            self.name, self.weston.socket, self.weston.xwayland_display,
            self.weston.output_window))

    def park_pointer(self):
        """Under weston, rests the pointer off weston's output (see displays.start_weston)."""
        if self.weston is not None:
            self.run(["xdotool", "mousemove", "--sync", str(displays.POINTER_REST[0]),
                      str(displays.POINTER_REST[1])])

    def env(self, display=True):
        """The environment of a desktop session on this desktop (or on no display at all)."""
        if not display or self.display is None:
            return displays.clean_environment()
        return displays.session_environment(self.kind, self.display, self.weston)

    def tool_env(self):
        """The environment of the tools that drive the X display (xdotool, xprop, e2e_tool)."""
        env = displays.clean_environment()
        if self.display is not None:
            env["DISPLAY"] = self.display
        return env

    def path(self, name):
        return os.path.join(self.folder, name)

    def run(self, command, timeout=20, check_status=True, env=None):
        try:
            result = subprocess.run(command, env=self.tool_env() if env is None else env,
                                    capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not finish within %d s" % (" ".join(command), timeout))
        if check_status and result.returncode != 0:
            raise Failure("%s failed with status %d: %s" % (
                " ".join(command), result.returncode, result.stderr.strip()))
        return result

    def spawn(self, command, output=None):
        """Starts a tool on the display, its stdin and stdout piped to this test, its stderr in
        spawned.log; with output named, both its stdout and stderr go to that file instead."""
        with open(self.path(output or "spawned.log"), "ab") as log_file:
            process = subprocess.Popen(command, env=self.tool_env(), stdin=subprocess.PIPE,
                                       stdout=log_file if output else subprocess.PIPE,
                                       stderr=log_file, start_new_session=True,
                                       preexec_fn=die_with_test)
        self.processes.append(process)
        return process

    def start_game(self, program=None, env=None, user=None):
        return Game(self, program or PROGRAM, self.env() if env is None else env, user)

    def key(self, *keys):
        """Presses and releases keys as a player does, through the X server's test extension."""
        self.run(["xdotool", "key", "--delay", "40"] + list(keys))

    def focus(self, window):
        """Gives the window the keyboard. Under weston the compositor has it already: its output
        window has had the X focus since weston started, and weston gives the keys to the window
        it activated on mapping. Moving the X focus again there would make weston's X11 backend
        drop its seat's keyboard focus and now and then never give it back (the game's Wayland
        log showed a keyboard leave with no enter after it, in about one game in four on a
        loaded machine), which no real Wayland session does."""
        if self.weston is None:
            self.run(["xdotool", "windowfocus", "--sync", str(window)])

    def close(self, window):
        """Sends the window manager's close request to an X window of this display."""
        try:
            displays.close_window(self.display, window)
        except displays.DisplayFailure as failure:
            raise Failure(str(failure))

    def window_size(self, window):
        """The size of the game's window: the X window's geometry on plain X, the size of its
        picture in weston's output."""
        if self.weston is None:
            geometry = self.run(["xdotool", "getwindowgeometry", str(window)]).stdout
            size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
            check(size, "no geometry for window %d: %s" % (window, geometry))
            return int(size.group(1)), int(size.group(2))
        view = self.look(window, "size")
        check(view is not None, "the game's window cannot be read")
        return view.size

    def look(self, window, label="look"):
        """A screenshot of the window read by e2e_tool, or None when the window cannot be read."""
        if self.tool is None:
            self.tool = self.spawn([TOOL, "serve", FONT])
        self.looks += 1
        picture = self.path("%03d-%s.ppm" % (self.looks, label))
        try:
            request = "look" if self.weston is None else "look-inside"
            self.tool.stdin.write(("%s %d %s\n" % (request, window, picture)).encode())
            self.tool.stdin.flush()
        except BrokenPipeError:
            raise Failure("e2e_tool serve ended")
        lines = []
        while True:
            line = self.tool.stdout.readline().decode()
            check(line, "e2e_tool serve ended")
            if line == "end\n":
                break
            lines.append(line)
        if lines and lines[0].startswith("unreadable"):
            return None
        self.pictures.append(picture)
        # Only the latest pictures are kept: they show a failure's moment.
        while len(self.pictures) > 6:
            os.remove(self.pictures.pop(0))
        return View("".join(lines), picture)

    def __exit__(self, kind, error, trace):
        for process in reversed(self.processes):
            end_process(process)
        if self.weston is not None:
            end_process(self.weston.process)
        if self.xvfb is not None:
            end_process(self.xvfb)
        if kind is None:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            log("%s: pictures and logs kept in %s" % (self.name, self.folder))
        return False


def check_picture(view, when):
    """The window's size and white background, with nothing drawn where no letter can be."""
    check(view is not None, "%s: the game's window cannot be read" % when)
    check(view.size == WINDOW_SIZE, "%s: the window is %s, not 800 x 600" % (when, view.size))
    check(view.white_share >= MIN_WHITE_SHARE,
          "%s: only %.0f%% of the window is white: %s" % (
              when, 100 * view.white_share, view.describe()))
    check(view.left_strip_ink == 0,
          "%s: %d pixels are drawn left of column 100, where no letter can be (%s)" % (
              when, view.left_strip_ink, view.picture))


def read_front(game, timeout=6.0, earlier_view=None):
    """The front letter, read from two screenshots (the first may be given) that agree on it and
    on its sinking."""
    deadline = time.monotonic() + timeout
    earlier = None
    if earlier_view is not None and earlier_view.front() is not None:
        earlier = (earlier_view, earlier_view.front())
    while time.monotonic() < deadline:
        view = game.look("front")
        check(view is not None, "the game's window cannot be read")
        front = view.front()
        if front is not None and earlier is not None:
            before_view, before = earlier
            if view.find(before.ch, before.x, expected_y(before, before_view.time, view.time)) \
                    is front:
                return view, front
        earlier = (view, front) if front is not None else None
        time.sleep(0.03)
    raise Failure("no front letter could be read within %.0f s" % timeout)


def seen(game, letter, seen_at, looks=6):
    """True when one of a few screenshots shows the letter where its sinking takes it."""
    for _ in range(looks):
        view = game.look("seen")
        check(view is not None, "the game's window cannot be read")
        if view.find(letter.ch, letter.x, expected_y(letter, seen_at, view.time)):
            return True
        time.sleep(0.03)
    return False


def wrong_letter(view, front):
    """A letter key that is not the front letter's: the next-oldest other letter's if there is
    one, since a game that cleared the wrong letter would most likely clear that one."""
    others = [letter for letter in view.readable() if letter.ch != front.ch]
    if others:
        return max(others, key=lambda letter: letter.y).ch
    return chr(ord("A") + (ord(front.ch) - ord("A") + 7) % 26)


def play_letter(desktop, game, view, front, right_keys, wrong_keys):
    """Presses the wrong keys (the front letter must stay), then the right keys: the front letter
    must go, and every other letter must stay. Returns the last screenshot."""
    others = [letter for letter in view.readable() if letter is not front
              and expected_y(letter, view.time, view.time + 3) + 80 < LAST_FULL_ROW]
    if wrong_keys:
        desktop.key(*wrong_keys)
        time.sleep(0.1)
        check(seen(game, front, view.time),
              "front %s: cleared by %s, which is not its key" % (front, wrong_keys))
    desktop.key(*right_keys)
    deadline = time.monotonic() + 3.0
    # Gone means nothing at all, read or not, at its place in two screenshots running: one
    # screenshot may catch the flashing letter in a colour too pale to read.
    gone_in_a_row = 0
    unseen = list(others)
    last = view
    while gone_in_a_row < 2 or unseen:
        check(time.monotonic() < deadline,
              "front %s: still there %s after %s" % (front, last.describe(), right_keys)
              if gone_in_a_row < 2 else
              "%s vanished while %s and then %s were typed: %s" % (
                  unseen, wrong_keys, right_keys, last.describe()))
        last = game.look("typed")
        check(last is not None, "the game's window cannot be read")
        if last.anything_near(front.x, expected_y(front, view.time, last.time)):
            gone_in_a_row = 0
        else:
            gone_in_a_row += 1
        unseen = [letter for letter in unseen if not last.find(
            letter.ch, letter.x, expected_y(letter, view.time, last.time))]
    return last


def check_heights(view, start, when):
    """Every letter on the window where the clock puts it, in a game where no letter has been
    cleared: the first one 50 px per second below the top since the game's start, each later
    one 50 px above the one before."""
    elapsed = view.time - start
    letters = view.readable()
    check(letters, "%s: no letter can be read: %s" % (when, view.describe()))
    # The first letter is the flashing one: it may be drawn too pale to read, but not to find.
    first_y = elapsed / FALL_STEP
    if first_y + 80 < LAST_FULL_ROW:
        check(any(abs(letter.y - first_y) <= POSITION_TOLERANCE for letter in view.letters),
              "%s: no letter at %.0f, where the clock puts the first one at %.2f s: %s" % (
                  when, first_y, elapsed, view.describe()))
    for letter in letters:
        age_steps = elapsed / FALL_STEP - letter.y
        arrivals = round(age_steps * FALL_STEP / LETTER_EVERY)
        off = abs(age_steps - arrivals * LETTER_EVERY / FALL_STEP)
        check(off <= POSITION_TOLERANCE,
              "%s: %s is %.0f px away from the place the clock gives at %.2f s" % (
                  when, letter, off, elapsed))
    arrived = int(elapsed / LETTER_EVERY) + 1
    if 0.1 < elapsed % LETTER_EVERY < 0.9 and elapsed < GAME_LENGTH - 1:
        check(view.count() == arrived,
              "%s: %d letters at %.2f s, not %d: %s" % (
                  when, view.count(), elapsed, arrived, view.describe()))


def check_end(game, start, when):
    """The game ends by itself, with status 0, when its clock says so."""
    status, ended = game.wait_exit(GAME_LENGTH + 10 - (time.monotonic() - start))
    check(status == 0, "%s: exit status %d, not 0" % (when, status))
    late = ended - (start + GAME_LENGTH)
    check(abs(late) <= END_TOLERANCE,
          "%s: the game ended %.2f s after its start, not %.2f s" % (
              when, ended - start, GAME_LENGTH))
    check(game.own_lines() == [], "%s: the program reported %s" % (when, game.own_lines()))
    log("%s: the game ended %.2f s after its start, status 0" % (when, ended - start))


def game_start(game):
    """When the game's clock started, from the height of its first letter; the first screenshot
    must come before any key is pressed."""
    view, front = read_front(game)
    return view.time - front.y * FALL_STEP, view


# The tests.

def test_whole_game():
    """The window, typing the front letter (plain, with Shift, with Caps Lock), wrong keys, and
    closing the window."""
    with Desktop("whole_game") as desktop:
        game = desktop.start_game()
        window = game.wait_window()
        size = desktop.window_size(window)
        check(size == WINDOW_SIZE, "the window is %s, not 800 x 600" % (size,))
        if desktop.weston is None:
            title = desktop.run(["xdotool", "getwindowname", str(window)]).stdout.rstrip("\n")
            check(title == "", "the window's title is %r, not empty" % title)
        desktop.focus(window)
        # Typing starts once four letters are in: a wrong key then names one of them.
        start, _ = game_start(game)
        time.sleep(max(0, start + 3.3 - time.monotonic()))
        ways = [("plain", lambda ch: [ch.lower()]),
                ("with Shift", lambda ch: ["shift+" + ch.lower()]),
                ("with Caps Lock", lambda ch: ["Caps_Lock", ch.lower(), "Caps_Lock"])]
        last = None
        for way, keys in ways:
            view, front = read_front(game, earlier_view=last)
            check_picture(view, "before typing %s" % way)
            wrong = wrong_letter(view, front)
            log("front letter %s; typing %s %s first, then %s" % (
                front, wrong, way, keys(front.ch)))
            last = play_letter(desktop, game, view, front, keys(front.ch), keys(wrong))
        check(game.running(), "the program ended while letters were being typed")
        check_picture(game.look("after"), "after typing")
        closed = game.close()
        status, ended = game.wait_exit(5)
        check(status == 0, "closing the window: exit status %d, not 0" % status)
        check(ended - closed <= 1.0, "closing the window: the program took %.2f s to end" %
              (ended - closed))
        check(game.own_lines() == [], "the program reported %s" % game.own_lines())
        log("closed: status 0 after %.2f s" % (ended - closed))


def test_held_key():
    """A key held down counts once: held while its letter waits behind the front one, it goes on
    repeating, and does not clear that letter when the letter comes to the front; pressed again,
    it does."""
    with Desktop("held_key") as desktop:
        game = desktop.start_game()
        window = game.wait_window()
        desktop.focus(window)
        start, _ = game_start(game)
        time.sleep(max(0, start + 2.3 - time.monotonic()))
        last = None
        for _ in range(6):
            view, front = read_front(game, earlier_view=last)
            # The letter right behind the front one, by age, which is also by height.
            behind = sorted(view.letters, key=lambda letter: letter.bottom)[-2:-1]
            if behind and behind[0].readable() and behind[0].ch != front.ch:
                break
            last = play_letter(desktop, game, view, front, [front.ch.lower()], [])
        else:
            raise Failure("no two different letters could be read at the front")
        held = behind[0]
        log("front %s; holding %s's key, then typing %s" % (front, held, front.ch))
        # A key held down sends presses with no release in between, some 25 a second: the X
        # server's auto-repeat, which the X test extension's keys do not start by themselves. A
        # build that takes repeats for presses fails here, under X11 and under Wine alike.
        repeats = ["xdotool", "keydown", "--delay", "40"] + [held.ch.lower()] * 12
        desktop.run(["xdotool", "keydown", held.ch.lower()])
        try:
            desktop.run(repeats)
            play_letter(desktop, game, view, front, [front.ch.lower()], [])
            desktop.run(repeats)
            check(seen(game, held, view.time),
                  "%s was cleared by its key, held down since before it came to the front" %
                  held)
        finally:
            desktop.run(["xdotool", "keyup", held.ch.lower()])
        view, now_front = read_front(game)
        check(now_front.ch == held.ch and abs(now_front.x - held.x) <= COLUMN_TOLERANCE,
              "%s is not in front after %s was cleared: %s" % (held, front, view.describe()))
        play_letter(desktop, game, view, now_front, [held.ch.lower()], [])
        game.close()
        status, _ = game.wait_exit(5)
        check(status == 0, "closing the window: exit status %d, not 0" % status)
        log("%s stayed while its key was held, and went when it was pressed again" % held)


def test_close_window():
    """Closing the window as a player does (the window manager's close request on X, the close
    button under weston) at once, and in play."""
    for wait in (0.0, 2.5):
        with Desktop("close_window") as desktop:
            game = desktop.start_game()
            game.wait_window()
            time.sleep(wait)
            check(game.running(), "the program ended on its own after %.1f s" % wait)
            closed = game.close()
            status, ended = game.wait_exit(5)
            check(status == 0, "closed after %.1f s: exit status %d" % (wait, status))
            check(ended - closed <= 1.0, "closed after %.1f s: the program took %.2f s to end" %
                  (wait, ended - closed))
            log("closed after %.1f s: status 0 within %.2f s" % (wait, ended - closed))


def test_ends_on_its_own():
    """With no keys: letters come every second and sink 50 px per second, and the program
    ends with status 0 when the first one has sunk past the bottom edge."""
    with Desktop("ends_on_its_own") as desktop:
        game = desktop.start_game()
        game.wait_window()
        start, view = game_start(game)
        check_picture(view, "at the start")
        for moment in (3.5, 7.5, 10.5):
            time.sleep(max(0, start + moment - time.monotonic()))
            view = game.look("t%.1f" % moment)
            check_picture(view, "at %.1f s" % moment)
            check_heights(view, start, "at %.1f s" % moment)
        check_end(game, start, "no keys")
        ended = time.monotonic() - game.started
        check(11.5 <= ended <= 14.0, "the program ran %.2f s, not about 12 s" % ended)


def test_stall():
    """Stopped for three seconds early in play and continued, the game makes up the missed steps
    and ends when it would have without the stall."""
    with Desktop("stall") as desktop:
        game = desktop.start_game()
        game.wait_window()
        start, _ = game_start(game)
        time.sleep(max(0, start + 1.5 - time.monotonic()))
        game.signal(signal.SIGSTOP)
        time.sleep(3.0)
        game.signal(signal.SIGCONT)
        # The 150 missed steps are made up one per frame, while the clock goes on; nothing else
        # runs on the display meanwhile.
        time.sleep(max(0, start + 10.0 - time.monotonic()))
        view = game.look("after-stall")
        check_picture(view, "after the stall")
        front = view.front()
        check(front is not None, "after the stall no front letter can be read: %s" %
              view.describe())
        steps = (view.time - start) / FALL_STEP
        check(abs(front.y - steps) <= POSITION_TOLERANCE,
              "after the stall the first letter is at %d, not %.0f: %s" % (
                  front.y, steps, view.describe()))
        check_end(game, start, "stalled for 3 s")


def storm_keys(rng, spared):
    """One burst of random keys for xdotool: anything a player might hit, except the spared
    letter's key."""
    letters = [chr(c) for c in range(ord("a"), ord("z") + 1) if chr(c) != spared]
    others = (["%d" % d for d in range(10)] + ["F%d" % n for n in range(1, 13)] +
              ["KP_%d" % d for d in range(10)] +
              ["KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Enter", "KP_Decimal",
               "Left", "Right", "Up", "Down", "Escape", "space", "Return", "BackSpace", "Tab",
               "Home", "End", "Prior", "Next", "Insert", "Delete", "minus", "equal",
               "bracketleft", "semicolon", "apostrophe", "comma", "period", "slash", "grave",
               "backslash", "Menu", "Pause", "Scroll_Lock", "Num_Lock", "Caps_Lock",
               "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Super_L"])
    command = []
    for _ in range(12):
        pick = rng.random()
        if pick < 0.45:
            command += ["key", "--delay", "5", rng.choice(letters)]
        elif pick < 0.6:
            command += ["key", "--delay", "5", rng.choice(["shift", "ctrl", "alt", "super"]) +
                        "+" + rng.choice(letters)]
        elif pick < 0.9:
            command += ["key", "--delay", "5", rng.choice(others)]
        else:
            held = rng.choice(letters + ["Shift_L", "Control_L", "Alt_L", "space", "KP_5"])
            command += ["keydown", held, "key", "--delay", "5", rng.choice(letters + others),
                        "sleep", "%.2f" % rng.uniform(0.05, 0.3), "keyup", held]
    return command


def test_key_storm():
    """Random keys of every kind, except the front letter's, for eight seconds: no letter goes,
    every letter stays where the clock puts it, and the game ends on time."""
    seed = int(time.time() * 1000) % 1000000
    rng = random.Random(seed)
    log("key storm seed %d" % seed)
    with Desktop("key_storm") as desktop:
        game = desktop.start_game()
        window = game.wait_window()
        desktop.focus(window)
        start, view = game_start(game)
        first = view.front()
        log("front letter %s is spared" % first)
        tracked = {}
        checked = set()
        bursts = 0
        while time.monotonic() < start + 8.5:
            for _ in range(4):
                desktop.run(["xdotool"] + storm_keys(rng, first.ch.lower()) +
                            ["keyup", "Shift_L", "Control_L", "Alt_L", "Super_L"])
                bursts += 1
            check(game.running(), "the program ended during the key storm")
            view = game.look("storm")
            check_picture(view, "during the key storm")
            check_heights(view, start, "during the key storm")
            # Each letter read before must still be there; one unreadable screenshot (a flash
            # colour close to white) is forgiven.
            for key, (letter, seen_at, misses) in list(tracked.items()):
                if expected_y(letter, seen_at, view.time) + 80 > LAST_FULL_ROW:
                    del tracked[key]
                elif view.find(letter.ch, letter.x, expected_y(letter, seen_at, view.time)):
                    checked.add(key)
                    tracked[key] = (letter, seen_at, 0)
                else:
                    check(misses == 0, "%s vanished during the key storm: %s" % (
                        letter, view.describe()))
                    tracked[key] = (letter, seen_at, 1)
            for letter in view.readable():
                if not any(ch == letter.ch and abs(x - letter.x) <= COLUMN_TOLERANCE
                           for ch, x in tracked):
                    tracked[(letter.ch, letter.x)] = (letter, view.time, 0)
        log("%d bursts of 12 keys; letters followed through them: %s" % (
            bursts, sorted(checked)))
        check(len(checked) >= 3,
              "too few letters could be followed through the storm: %s" % sorted(checked))
        desktop.run(["xdotool", "keyup", "Shift_L", "Shift_R", "Control_L", "Control_R",
                     "Alt_L", "Super_L"])
        check_end(game, start, "key storm")


# How long another window keeps the focus, and the game stays minimised, in
# test_focus_and_other_windows: a few dozen fall steps, and all its steps fit in one game of 12 s
# with room for a machine twice as slow as a quiet one.
STEP_PAUSE = 0.5
MINIMISED = 1.5


def test_focus_and_other_windows():
    """Under a window manager: another window taking the focus, the game minimised and
    restored, and a second game on the display neither stop the game's clock nor spoil its
    picture."""
    with Desktop("focus_and_other_windows") as desktop:
        # What the window manager says and what happens to the root window's children are kept
        # with the pictures, for a failure's sake.
        desktop.spawn(["xev", "-root", "-event", "substructure"], output="root-events.log")
        # A plain window for the game to share the screen with. openbox starts it itself once it
        # has finished starting: a window mapped while openbox is still starting may never be
        # mapped (root-events.log showed it created among openbox's own start-up windows, and
        # openbox running on with it unmapped). The window lasts until the test closes its end
        # of a pipe that the window's standard input reads; it prints its id to openbox's output.
        plain_input = desktop.path("plain-window-input")
        os.mkfifo(plain_input)
        # Opened for reading and writing, so that opening does not wait for the reader.
        plain_keeper = os.open(plain_input, os.O_RDWR)
        openbox = desktop.spawn(
            ["openbox", "--sm-disable", "--startup", "sh -c %s" % shlex.quote(
                "exec %s window 150 150 400 300 < %s" % (shlex.quote(TOOL),
                                                         shlex.quote(plain_input)))],
            output="openbox.log")
        deadline = time.monotonic() + 30
        while True:
            with open(desktop.path("openbox.log"), encoding="utf-8", errors="replace") as out:
                found = [line.strip() for line in out if line.strip().isdigit()]
            state = desktop.run(["xwininfo", "-id", found[0]]).stdout if found else ""
            if "IsViewable" in state:
                plain_window = int(found[0])
                break
            check(time.monotonic() < deadline, "openbox (%s) did not map its plain window: %s" % (
                "running" if openbox.poll() is None else "ended with status %d" % openbox.poll(),
                state or "no such window"))
            time.sleep(0.1)
        game = desktop.start_game()
        window = game.wait_window()
        desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
        start, view = game_start(game)
        check_picture(view, "at the start")

        def focused():
            return int(desktop.run(["xdotool", "getwindowfocus", "-f"]).stdout.split()[0])

        def back_to_game(when):
            # Every step must come while the game still runs: it ends by itself at 12 s, which
            # on a machine slowed down enough comes before the test's steps are all done.
            check(time.monotonic() < start + GAME_LENGTH - 1.0,
                  "%s: %.1f s into the game, too late to check it: the machine is too slow for "
                  "this test's steps" % (when, time.monotonic() - start))
            desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
            check(focused() == window, "%s: the game's window did not get the focus back" % when)
            time.sleep(0.2)
            view = game.look(when.replace(" ", "-"))
            check_picture(view, when)
            check_heights(view, start, when)

        desktop.run(["xdotool", "windowactivate", "--sync", str(plain_window)])
        check(focused() == plain_window, "the plain window did not take the focus")
        time.sleep(STEP_PAUSE)
        back_to_game("focus back from a plain window")

        desktop.run(["xdotool", "windowminimize", "--sync", str(window)])
        # The window manager may animate before it unmaps the window.
        minimised = time.monotonic()
        while game.look("minimising") is not None:
            check(time.monotonic() < minimised + 3, "the minimised window can still be seen")
            time.sleep(0.05)
        time.sleep(MINIMISED)
        check(game.running(), "the program ended while minimised")
        back_to_game("restored after minimising")

        second = desktop.start_game()
        second_window = second.wait_window()
        desktop.run(["xdotool", "windowactivate", "--sync", str(second_window)])
        time.sleep(STEP_PAUSE)
        check(second.running() and game.running(), "a second game ended the first")
        back_to_game("focus back from a second game")
        os.close(plain_keeper)
        check_end(game, start, "focus and other windows")
        check(second.running(), "the second game ended with the first")


# Layouts that move letters: the key at a letter's US place types another letter there.
LAYOUTS = {"de": ["de"], "fr": ["fr"], "us dvorak": ["-layout", "us", "-variant", "dvorak"]}


def keyboard_map(desktop, layout):
    """Letter typed by each key code under the layout."""
    desktop.run(["setxkbmap", "-display", desktop.display] + layout)
    result = desktop.run([TOOL, "keymap"])
    return {int(code): sym for code, sym in (line.split() for line in result.stdout.splitlines())
            if sym.isalpha()}


def test_keyboard_layouts():
    """Under German, French and Dvorak layouts the key that types the front letter clears it,
    and the key at that letter's US place clears it only if it types the same letter."""
    with Desktop("keyboard_layouts") as desktop:
        maps = {name: keyboard_map(desktop, layout) for name, layout in
                [("us", ["us"])] + list(LAYOUTS.items())}
        us_code = {sym: code for code, sym in maps["us"].items()}
        check(len(us_code) == 26, "the US layout does not type all 26 letters: %s" % us_code)
        moved = {name: {sym for sym, code in us_code.items() if maps[name].get(code) != sym}
                 for name in LAYOUTS}
        log("letters off their US place: %s" % {name: "".join(sorted(s))
                                                for name, s in moved.items()})
        check("y" in moved["de"] and "a" in moved["fr"] and "e" in moved["us dvorak"],
              "the layouts do not move the letters they should: %s" % moved)
        desktop.run(["setxkbmap", "-display", desktop.display, "us"])
        game = desktop.start_game()
        window = game.wait_window()
        desktop.focus(window)
        refused = {name: 0 for name in LAYOUTS}
        cleared = {name: 0 for name in LAYOUTS}
        plain_turn = 0
        last = None
        for played in range(16):
            if played >= 6 and refused["de"] and refused["fr"]:
                break
            view, front = read_front(game, earlier_view=last)
            # Falling behind the letters would end the game: stop while there is time.
            if played >= 4 and front.y > 300:
                break
            sym = front.ch.lower()
            # A letter moved by German or French is played there; the others alternate between
            # Dvorak, which moves nearly all, and German or French, which do not move them.
            choices = [name for name in ("de", "fr") if sym in moved[name]]
            if choices:
                name = min(choices, key=lambda n: refused[n])
            else:
                name = ["us dvorak", "de", "us dvorak", "fr"][plain_turn % 4]
                plain_turn += 1
                if sym not in moved[name]:
                    name = "fr" if name == "us dvorak" else name
            desktop.run(["setxkbmap", "-display", desktop.display] + LAYOUTS[name])
            layout_code = {s: c for c, s in maps[name].items()}[sym]
            us_place = us_code[sym]
            if maps[name].get(us_place) != sym:
                log("%s: front %s; its US key %d types %s, its key is %d" % (
                    name, front, us_place, maps[name].get(us_place, "no letter"), layout_code))
                last = play_letter(desktop, game, view, front, [str(layout_code)],
                                   [str(us_place)])
                refused[name] += 1
            else:
                log("%s: front %s; its key %d is at its US place" % (name, front, us_place))
                last = play_letter(desktop, game, view, front, [str(us_place)], [])
            cleared[name] += 1
            check(game.running(), "the program ended while letters were being typed")
        log("cleared per layout %s, of which the US place was refused %s" % (cleared, refused))
        check(all(cleared.values()), "some layout was never played: %s" % cleared)
        check(refused["us dvorak"] + refused["de"] + refused["fr"] >= 2,
              "the US place of a moved letter was tried too rarely: %s" % refused)
        desktop.close(window)
        status, _ = game.wait_exit(5)
        check(status == 0, "closing the window: exit status %d" % status)


def copy_program(folder, font_setup):
    """A copy of the program in folder, with fonts/freesansbold.ttf made by font_setup."""
    os.chmod(folder, 0o755)
    program = os.path.join(folder, os.path.basename(PROGRAM))
    shutil.copy2(PROGRAM, program)
    if font_setup is not None:
        os.mkdir(os.path.join(folder, "fonts"))
        os.chmod(os.path.join(folder, "fonts"), 0o755)
        font_setup(os.path.join(folder, "fonts", "freesansbold.ttf"))
    return program


def copy_font(path):
    shutil.copy(FONT, path)


def truncated_font(path):
    with open(FONT, "rb") as source, open(path, "wb") as copy:
        copy.write(source.read(50000))


def unreadable_font(path):
    shutil.copy(FONT, path)
    os.chmod(path, 0)


def free_display_number():
    """A display number of ours (120 to 139) that has no X server."""
    for number in range(139, 119, -1):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and \
                not os.path.exists("/tmp/.X%d-lock" % number):
            return number
    raise Failure("every display from :120 to :139 is taken")


def dismiss_failure_box(desktop, game, how):
    """Waits for the box that shows a start-up failure, checks that the program waits for the
    player while it is open, and dismisses it as a player would: Return, or the window manager's
    close request."""
    # The display is ours alone, so the one window with the box's title is the program's. The box
    # has no process id on it and a UTF-8 title, which xdotool's search does not find. The whole
    # tree is searched: a window manager puts each window inside a frame of its own.
    deadline = time.monotonic() + 15
    while True:
        # A window that goes while the tree is walked fails the walk: it is walked again.
        listing = desktop.run(["xwininfo", "-root", "-tree"], check_status=False).stdout
        boxes = [line.split()[0] for line in listing.splitlines() if '"Keyfall"' in line]
        if boxes:
            box = int(boxes[0], 16)
            break
        check(game.running(), "the program ended with no box showing its failure")
        check(time.monotonic() < deadline, "no failure box within 15 s")
        time.sleep(0.05)
    time.sleep(0.3)
    check(game.running(), "the program ended while its failure box was open")
    if how == "Return":
        desktop.focus(box)
        desktop.key("Return")
    else:
        desktop.close(box)


def test_start_up_failures():
    """Each way start-up can fail ends the program with status 1 and one line naming the
    problem, on stderr and, where a display can show it, in a box the player dismisses; a full
    copy of the program, as a control, starts."""
    cases = [
        # name, font set-up (None: no fonts folder), display (True: ours), user, word in line,
        # how the player dismisses the failure box (None: no box, as there is no display)
        ("full copy", copy_font, True, None, None, None),
        ("no fonts folder", None, True, None, "font", "Return"),
        ("empty font file", lambda path: open(path, "wb").close(), True, None, "font", "close"),
        ("truncated font file", truncated_font, True, None, "font", "Return"),
        ("font file is a folder", os.mkdir, True, None, "font", "close"),
        ("unreadable font file", unreadable_font, True, "nobody", "font", "Return"),
        ("DISPLAY unset", copy_font, None, None, "display", None),
        ("DISPLAY names no server", copy_font, ":%d" % free_display_number(), None, "display",
         None),
    ]
    failures = []
    for name, font_setup, display, user, word, dismiss in cases:
        if name in LEFT_OUT_START_UP_CASES:
            log("%s: left out: %s" % (name, LEFT_OUT_START_UP_CASES[name]))
            continue
        with Desktop("start_up_failures", with_display=display is True) as desktop:
            program = copy_program(desktop.folder, font_setup)
            env = desktop.env(display=display is True)
            if isinstance(display, str):
                env["DISPLAY"] = display
            game = desktop.start_game(program, env, user)
            if word is None:
                window = game.wait_window()
                desktop.close(window)
                status, _ = game.wait_exit(5)
                if status != 0:
                    failures.append("%s: the copy exits %d" % (name, status))
                log("%s: starts and closes with status %d" % (name, status))
                continue
            try:
                if dismiss is not None:
                    dismiss_failure_box(desktop, game, dismiss)
                status, _ = game.wait_exit(15 if dismiss is None else 5)
            except Failure as error:
                failures.append("%s: %s" % (name, error))
                continue
            lines = game.own_lines()
            log("%s: status %d, %s%s" % (name, status, lines,
                                         "" if dismiss is None else ", box dismissed by " +
                                         dismiss))
            if status != 1:
                failures.append("%s: exit status %d, not 1" % (name, status))
            if len(lines) != 1:
                failures.append("%s: %d lines starting with keyfall: on stderr, not 1: %s" % (
                    name, len(lines), game.stderr_lines()))
            elif word not in lines[0].lower():
                failures.append("%s: the line does not name the %s: %s" % (name, word, lines[0]))
    check(not failures, "\n".join(failures))


TESTS = {name[len("test_"):]: function for name, function in globals().items()
         if name.startswith("test_")}


def main():
    global PROGRAM, TOOL, FONT, DESKTOP
    if len(sys.argv) not in (5, 6) or sys.argv[1] not in TESTS or \
            sys.argv[5:] and sys.argv[5] not in displays.KINDS:
        sys.exit("usage: keyfall_e2e.py {%s} PROGRAM TOOL FONT [{%s}]" % (
            ",".join(TESTS), ",".join(displays.KINDS)))
    name = sys.argv[1]
    PROGRAM, TOOL, FONT = (os.path.abspath(path) for path in sys.argv[2:5])
    DESKTOP = sys.argv[5] if len(sys.argv) == 6 else "x11"
    run_test(name, TESTS[name])


def run_test(name, test, where=""):
    """Runs one test, as the command lines of every suite do: a failed check prints its message
    and ends this process with status 1, which CTest reports."""
    began = time.monotonic()
    try:
        test()
    except Failure as error:
        log("FAILED %s%s: %s" % (name, where, error))
        sys.exit(1)
    log("passed %s%s in %.1f s" % (name, where, time.monotonic() - began))


if __name__ == "__main__":
    main()
