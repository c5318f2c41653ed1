"""desktop.py: the drivers of the desktop end-to-end tests: X11 (a private Xvfb, the arm64 build
there under qemu-aarch64) and weston (nested in one, the program a native Wayland client or an X
client of weston's Xwayland). The
program is driven as a player does (xdotool's keys and clicks, the window manager's close
request) and observed from outside only: its window, its exit status and its stderr. Wine's
driver (tests/windows/wine.py) builds on the X11 one.
"""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from fractions import Fraction

import displays
import harness
import scenarios
from harness import (Failure, LetterReader, WINDOW_SIZE, check, check_closes, check_picture, log,
                     still_running, wait_until)

# Where the close button of the game's title bar is, from the top-right corner of the window's
# own picture: the decorations that SDL draws through libdecor on Wayland and weston's frame of
# an Xwayland window both have it in the last 32 pixels of a title bar over 20 pixels high.
CLOSE_BUTTON_OFFSET = (-16, -12)
# How long a closed installed program may take to end: it is checked beside other tests (the
# install tests, the package's), and has twice as long as in the end-to-end tests.
INSTALLED_CLOSE_TIME = 2.0


class Game(harness.Game):
    """One running program on a desktop."""

    closable = True
    # After a stall the rules make up one missed step a frame: at the hundreds of frames a second
    # every desktop presents (docs/performance.md), 150 steps take well under a second; 3 s
    # leaves room for a loaded machine.
    makes_up_within = 3.0

    def __init__(self, desktop, command, env, cwd):
        self.desktop = desktop
        self.stderr_path = desktop.path("keyfall-%d.stderr" % len(desktop.processes))
        self.started = time.monotonic()
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, env=env, cwd=cwd or desktop.folder,
                                            stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr,
                                            start_new_session=True,
                                            preexec_fn=displays.die_with_parent)
        desktop.processes.append(self.process)
        self.window = None
        # Where weston shows the window's end (WestonDesktop.find_window): the title bar's
        # place in its output, and an Xwayland client's X window.
        self.title_bar = None
        self.x_window = None

    def wait_window(self, timeout=20):
        """Waits for the game's window; returns the id of the X window its picture is read from."""
        self.window = self.desktop.find_window(self, time.monotonic() + timeout)
        return self.window

    def find_x_window(self, env, deadline):
        """The game's visible X window on the display of env. xdotool's search walks the whole
        window tree and gives up on the first window that vanishes under it (a window manager's
        frame of a program that ended, say), so a failed search is tried again."""
        def search():
            result = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                       str(self.process.pid)], env=env, check_status=False)
            check(result.returncode == 0 and result.stdout.split(),
                  "xdotool search: %s" % result.stderr.strip())
            return int(result.stdout.split()[0])
        return wait_until(search, deadline - time.monotonic(), "no window of the program showed",
                          alive=still_running(self.process, "the program", "its window showed",
                                              self.stderr_lines))

    def check_window(self):
        """The window as it opens: 800 x 600 and untitled, where the driver can read a title."""
        size = self.desktop.window_size(self.window)
        check(size == WINDOW_SIZE, "the window is %s, not 800 x 600" % (size,))
        if "title" not in harness.unchecked(self.desktop.driver.name):
            title = self.desktop.window_title(self)
            check(title == "", "the window's title is %r, not empty" % title)

    def focus(self):
        self.desktop.focus(self.window)

    def look(self, label="look"):
        return self.desktop.look(self.window, label)

    def key(self, *keys):
        self.desktop.key(*keys)

    def now(self):
        return time.monotonic()

    def running(self):
        return self.process.poll() is None

    def describe(self):
        """How the program is, for a failure's message."""
        if self.running():
            return "runs"
        return "ended %.1f s after its start with status %d, its stderr %s" % (
            time.monotonic() - self.started, self.process.poll(), self.stderr_lines())

    def close(self):
        """Closes the window as a player does; returns the moment of the request."""
        return self.desktop.close_game(self)

    def wait_exit(self, timeout):
        """Waits for the program to end; returns its exit status and the time it ended: the
        moment its window left the screen where the desktop shows that (weston's output), as a
        player sees the game end, else the moment the process ended. Under the sanitizers the
        process ends a few tenths of a second after its window, when LeakSanitizer has checked
        the heap at exit."""
        gone = []

        def ended():
            status = self.process.poll()
            if status is not None:
                return status, gone[0] if gone else time.monotonic()
            if not gone and self.desktop.window_gone(self):
                gone.append(time.monotonic())
            return None
        # Polled often: the moment of the end is a measure (the time a closed program takes).
        return wait_until(ended, timeout, "the program (started %.1f s before the wait) did not "
                          "end" % (time.monotonic() - self.started), every=0.005)

    def wait_end(self, timeout, when):
        """Waits for the game to end as a finished game ends: the program exits with status 0.
        Returns the moment it ended."""
        status, ended = self.wait_exit(timeout)
        check(status == 0, "%s: exit status %d, not 0: %s" % (when, status, self.stderr_lines()))
        return ended

    def check_quiet(self, when):
        """The program reported no problem."""
        check(self.own_lines() == [], "%s: the program reported %s" % (when, self.own_lines()))

    def stall(self, seconds):
        """Stops the program for the time given, as a loaded machine or a debugger would."""
        os.kill(self.process.pid, signal.SIGSTOP)
        time.sleep(seconds)
        os.kill(self.process.pid, signal.SIGCONT)

    def hold_key(self, key, repeats):
        """Holds the key down, with repeats presses and no release in between, some 25 a second:
        the X server's auto-repeat, which the X test extension's keys do not start by
        themselves. The key stays down until release_key."""
        self.desktop.run(["xdotool", "keydown", key])
        self.repeat_key(key, repeats)

    def repeat_key(self, key, repeats):
        self.desktop.run(["xdotool", "keydown", "--delay", "40"] + [key] * repeats)

    def release_key(self, key):
        self.desktop.run(["xdotool", "keyup", key])

    def wait_failure(self, dismiss):
        """For a program that cannot start: waits for the box that shows its failure (unless
        dismiss is None: there is no display to show one), checks that the program waits for the
        player while it is open, dismisses it as the player would ("Return" or "close"), and
        checks that the program then ends with status 1. Returns its own lines on stderr."""
        if dismiss is not None:
            self.desktop.dismiss_failure_box(self, dismiss)
        status, _ = self.wait_exit(15 if dismiss is None else 5)
        check(status == 1, "exit status %d, not 1" % status)
        return self.own_lines()

    def mapped_files(self):
        # Under Wine and qemu-aarch64 too, the process started is the one that maps the program's
        # libraries: Wine's loader becomes the Windows process, qemu maps the guest's files.
        with open("/proc/%d/maps" % self.process.pid, encoding="utf-8") as maps:
            return sorted({line.split(None, 5)[5].strip() for line in maps
                           if len(line.split(None, 5)) == 6})

    def stderr_lines(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as stderr:
            return stderr.read().splitlines()

    def own_lines(self):
        """The program's own report lines; libraries may print lines of their own."""
        return [line for line in self.stderr_lines() if line.startswith("keyfall:")]


class Desktop:
    """A private Xvfb with everything started on it; ending it ends them all. Its scale is the
    desktop's, set as the desktop sets it for the program (Xft.dpi on X11), with a screen as
    many times larger."""

    kind = "x11"
    screen = displays.SCREEN
    # The weston the desktop runs in Xvfb, if any (WestonDesktop).
    weston = None

    def __init__(self, driver, name, with_display=True, scale=1):
        self.driver = driver
        self.name = name
        self.with_display = with_display
        self.scale = Fraction(scale)
        self.processes = []
        # The name says what is played, a path among it at times: the folder keeps its words.
        self.folder = tempfile.mkdtemp(prefix="keyfall-e2e-%s-" % re.sub(r"[^\w.-]+", "-", name))
        self.looks = 0
        self.reader = None
        self.xvfb = None
        # The X display that the tools drive (keys, clicks, screenshots): the Xvfb.
        self.display = None

    def __enter__(self):
        try:
            if self.with_display:
                self.xvfb, self.display = displays.start_xvfb(self.path("xvfb.log"),
                                                              screen=self.screen,
                                                              scale=self.scale)
                log("%s: Xvfb on display %s" % (self.name, self.display))
                self.start_session()
                self.apply_scale()
        except displays.DisplayFailure as failure:
            self.__exit__(Failure, None, None)
            raise Failure(str(failure))
        except BaseException as error:
            self.__exit__(type(error), error, None)
            raise
        return self

    def start_session(self):
        """What runs on the display besides the tests' programs: nothing on plain X."""

    def dpi(self):
        """The desktop's dots per inch at its scale."""
        return displays.dpi(self.scale)

    def apply_scale(self):
        """Sets the desktop's scale where its programs read it (displays.set_scale)."""
        on = displays.set_scale(self.kind, self.display, self.weston, self.scale)
        if on is not None:
            log("%s: Xft.dpi %d on %s" % (self.name, self.dpi(), on))

    def env(self, display=True):
        """The environment of a desktop session on this desktop (or on no display at all)."""
        if not display or self.display is None:
            return displays.clean_environment()
        return displays.session_environment(self.kind, self.display)

    def tool_env(self):
        """The environment of the tools that drive the X display (xdotool, xprop, the reader)."""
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
                                       preexec_fn=displays.die_with_parent)
        self.processes.append(process)
        return process

    def start_game(self, program=None, env=None, user=None, cwd=None, arguments=()):
        """Starts the program (by default the driver's) on this desktop, as user if given."""
        program = program or self.driver.program
        if user is None:
            command = self.driver.launcher + [program] + list(arguments)
        else:
            command = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups"] + \
                self.driver.launcher + [program] + list(arguments)
        return Game(self, command, self.env() if env is None else env, cwd)

    def start_openbox(self, startup, ready, what):
        """Starts openbox on the display, which runs the shell command startup once it has
        finished starting (a window mapped while openbox still starts may never be mapped: the
        root window's events showed one created among openbox's own start-up windows and left
        unmapped), and waits until ready() holds; what names that moment for a failure."""
        openbox = self.spawn(["openbox", "--sm-disable", "--startup", startup],
                             output="openbox.log")
        wait_until(ready, 30, "openbox did not %s" % what,
                   alive=still_running(openbox, "openbox", "it " + what))
        return openbox

    def key(self, *keys):
        """Presses and releases keys as a player does, through the X server's test extension."""
        self.run(["xdotool", "key", "--delay", "40"] + list(keys))

    def focus(self, window):
        self.run(["xdotool", "windowfocus", "--sync", str(window)])

    def close(self, window):
        """Sends the window manager's close request to an X window of this display."""
        try:
            displays.close_window(self.display, window)
        except displays.DisplayFailure as failure:
            raise Failure(str(failure))

    def find_window(self, game, deadline):
        return game.find_x_window(self.tool_env(), deadline)

    def window_gone(self, game):
        """Whether the game's window has left the screen, where the desktop shows that apart
        from the process's end: an X window's end is not told apart."""
        return False

    def close_game(self, game):
        self.close(game.window)
        return time.monotonic()

    def window_size(self, window):
        geometry = self.run(["xdotool", "getwindowgeometry", str(window)]).stdout
        size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        check(size, "no geometry for window %d: %s" % (window, geometry))
        return int(size.group(1)), int(size.group(2))

    def window_title(self, game):
        return self.run(["xdotool", "getwindowname", str(game.window)]).stdout.rstrip("\n")

    def look_request(self):
        return "look"

    def look(self, window, label="look"):
        """A picture of the window read by the letter reader, or None when it cannot be read."""
        self.looks += 1
        picture = self.path("%03d-%s.ppm" % (self.looks, label))
        if self.reader is None:
            self.reader = LetterReader(self.driver.tool, self.driver.font, "serve",
                                       env=self.tool_env())
        return self.reader.read("%s %d" % (self.look_request(), window), picture)

    def dismiss_failure_box(self, game, how):
        """Waits for the box that shows a start-up failure, checks that the program waits while
        it is open, and dismisses it: Return, or the window manager's close request."""
        # The display is ours alone, so the one window with the box's title is the program's. The
        # box has no process id on it and a UTF-8 title, which xdotool's search does not find.
        # The whole tree is searched: a window manager puts each window inside a frame of its own.
        def find_box():
            # A window that goes while the tree is walked fails the walk: it is walked again.
            listing = self.run(["xwininfo", "-root", "-tree"], check_status=False).stdout
            boxes = [line.split()[0] for line in listing.splitlines() if '"Keyfall"' in line]
            return int(boxes[0], 16) if boxes else None
        box = wait_until(find_box, 15, "no failure box",
                         alive=still_running(game.process, "the program",
                                             "a box showed its failure", game.stderr_lines))
        time.sleep(0.3)
        check(game.running(), "the program ended while its failure box was open")
        # SDL's box on X11 is as wide as its longest line: a line naming every place the font was
        # looked for must come broken into lines that keep the box on the screen.
        box_info = self.run(["xwininfo", "-id", str(box)]).stdout
        box_left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", box_info).group(1))
        width = int(re.search(r"Width:\s+(\d+)", box_info).group(1))
        screen_width = int(displays.scaled_screen(self.screen, self.scale).split("x")[0])
        check(box_left >= 0 and box_left + width <= screen_width,
              "the failure box, %d pixels wide from x %d, runs off the screen %d pixels wide" % (
                  width, box_left, screen_width))
        # The game's window goes before the failure is shown: a dead window behind the box would
        # be all the player sees of the game. It is the only window as large as the game's.
        listing = self.run(["xwininfo", "-root", "-tree"], check_status=False).stdout
        left = [line.strip() for line in listing.splitlines()
                if any(int(width) >= 800 and int(height) >= 600 for width, height in
                       re.findall(r"\s(\d+)x(\d+)[+-]\d+[+-]\d+", line))
                and "(the root window)" not in line]
        check(not left, "a window as large as the game's stays behind the failure box: %s" % left)
        if how == "Return":
            self.focus(box)
            self.key("Return")
        else:
            self.close(box)

    def stop_session(self):
        """Ends what start_session started, before the display goes."""

    def __exit__(self, kind, error, trace):
        try:
            self.stop_session()
        finally:
            if self.reader is not None:
                self.reader.close()
            for process in reversed(self.processes):
                displays.end_process(process)
            if self.xvfb is not None:
                displays.end_process(self.xvfb)
        if kind is None:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            log("%s: pictures and logs kept in %s" % (self.name, self.folder))
        return False


class WestonDesktop(Desktop):
    """weston nested in a private Xvfb (see displays.py): its output is one X window there, where
    xdotool's keys and clicks reach weston's seat and the game's picture is read."""

    screen = displays.WESTON_SCREEN

    def __init__(self, driver, name, with_display=True, scale=1):
        super().__init__(driver, name, with_display, scale)
        self.kind = driver.name
        self.weston = None

    def start_session(self):
        """weston, with the desktop's scale for the program's kind (displays.start_weston)."""
        self.weston = displays.start_weston(self.folder, self.display, self.kind, self.scale)
        self.processes.insert(0, self.weston.process)
        log("%s: weston on %s (desktop scale %s), Xwayland on %s, its output in window %d" % (
            self.name, self.weston.socket, self.scale, self.weston.xwayland_display,
            self.weston.output_window))

    def env(self, display=True):
        if not display or self.display is None:
            return displays.clean_environment()
        return displays.session_environment(self.kind, self.display, self.weston)

    def find_window(self, game, deadline):
        """weston's output, once the game's white window shows there (for an Xwayland client,
        also once its X window is on weston's Xwayland)."""
        if self.kind == "xwayland":
            env = dict(self.tool_env(), DISPLAY=self.weston.xwayland_display)
            game.x_window = game.find_x_window(env, deadline)
        window = self.weston.output_window

        def game_window():
            view = self.look(window, "window")
            # A white title bar is white too, but no window: the game's is much larger.
            return view is not None and view.size[0] >= WINDOW_SIZE[0] // 2 and \
                view.size[1] >= WINDOW_SIZE[1] // 2 and view
        view = wait_until(game_window, deadline - time.monotonic(),
                          "no white window showed in weston's output", every=0.1,
                          alive=still_running(game.process, "the program", "its window showed",
                                              game.stderr_lines))
        # A pixel of the title bar, which the game never draws: weston's background shows there
        # once the window is gone.
        game.title_bar = (view.at[0] + view.size[0] // 2, view.at[1] + CLOSE_BUTTON_OFFSET[1])
        return window

    def window_gone(self, game):
        """Whether the window has left weston: an Xwayland client's X window is no longer shown
        on Xwayland (weston's output shows it until the client's connection closes, at the
        process's end), a Wayland client's title bar gives way to weston's background."""
        if game.x_window is not None:
            return not displays.window_shown(self.weston.xwayland_display, game.x_window)
        return game.title_bar is not None and displays.output_pixel(
            self.display, self.weston.output_window, *game.title_bar) == displays.BACKGROUND

    def focus(self, window):
        """weston has given the keys to the window it activated on mapping, and its output
        window has had the X focus since weston started. Moving the X focus again would make
        weston's X11 backend drop its seat's keyboard focus and now and then never give it back
        (the game's Wayland log showed a keyboard leave with no enter after it, in about one game
        in four on a loaded machine), which no real Wayland session does."""

    def close_game(self, game):
        """A click on the close button of the window's title bar."""
        view = self.look(game.window, "close")
        check(view is not None, "the game's window cannot be read to find its close button")
        x = view.at[0] + view.size[0] + CLOSE_BUTTON_OFFSET[0]
        y = view.at[1] + CLOSE_BUTTON_OFFSET[1]
        # The pointer enters weston's output right on the button (weston takes its place from
        # there) and rests on it a moment before the click, as a player's does; then it rests
        # off the output again (see displays.start_weston).
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y), "sleep", "0.1", "click", "1"])
        clicked = time.monotonic()
        rest = displays.pointer_rest(self.scale)
        self.run(["xdotool", "mousemove", "--sync", str(rest[0]), str(rest[1])])
        return clicked

    def window_size(self, window):
        """The size of the game's picture in weston's output."""
        view = self.look(window, "size")
        check(view is not None, "the game's window cannot be read")
        return view.size

    def window_title(self, game):
        """An Xwayland client's title is its X window's on weston's Xwayland (weston draws it in
        its frame); a native client's is declared unchecked (keyfall_e2e.py)."""
        check(game.x_window is not None, "no X window to read the title of")
        env = dict(self.tool_env(), DISPLAY=self.weston.xwayland_display)
        return self.run(["xdotool", "getwindowname", str(game.x_window)],
                        env=env).stdout.rstrip("\n")

    def look_request(self):
        return "look-inside"


class X11Driver(harness.Driver):
    """The program on a private Xvfb, with no window manager."""

    name = "x11"
    desktop_class = Desktop
    # What starts the program, before its path: nothing for a Linux build.
    launcher = []
    # The scales other than 1 that the desktop is tested at: 200 % and 150 %, as GNOME and KDE
    # offer them on X11 through Xft.dpi.
    scales = (Fraction(2), Fraction(3, 2))

    def __init__(self, program, tool, font):
        self.program = program
        self.tool = tool
        self.font = font

    def desktop(self, name, with_display=True, scale=1):
        return self.desktop_class(self, name, with_display, scale)

    @contextlib.contextmanager
    def game(self, name, scale=1):
        """A desktop of the scale with the program running on it, its window shown and given the
        keys."""
        with self.desktop(name, scale=scale) as desktop:
            game = desktop.start_game()
            game.wait_window()
            game.focus()
            yield game

    @contextlib.contextmanager
    def broken_game(self, case):
        """The program started as a start-up failure case makes it: a copy in a folder of its
        own with the font the case sets up, on a display, on none, or on one with no server."""
        with self.desktop("start_up_failures", with_display=case.display is True) as desktop:
            program = copy_program(self.program, self.font, desktop.folder, case.font_setup)
            env = desktop.env(display=case.display is True)
            if case.display == scenarios.NO_SERVER:
                env["DISPLAY"] = ":%d" % displays.free_display_number()
            yield desktop.start_game(program, env, case.user)


class WestonDriver(X11Driver):
    """The program on weston nested in a private Xvfb: kind "wayland" runs it as a native Wayland
    client, "xwayland" as an X client of weston's Xwayland (what SDL 2 picks by default)."""

    desktop_class = WestonDesktop

    def __init__(self, kind, program, tool, font):
        super().__init__(program, tool, font)
        check(kind in ("wayland", "xwayland"), "no weston desktop of the kind %s" % kind)
        self.name = kind
        if kind == "wayland":
            # weston's --scale takes whole numbers only.
            self.scales = (Fraction(2),)


class Arm64Driver(X11Driver):
    """The arm64 build (scripts/build-arm64) on the private Xvfb, run by Debian's qemu-aarch64
    with the arm64 libraries of the root it was built in: a 64-bit ARM desktop (a Raspberry Pi's),
    emulated. qemu runs the program in its own process, so the process id the tests see is the
    one on its window; binfmt_misc may be missing, so qemu is called by name."""

    name = "arm64"

    def __init__(self, program, root, tool, font):
        super().__init__(program, tool, font)
        self.launcher = ["qemu-aarch64", "-L", root]


def copy_program(program, font, folder, font_setup):
    """A copy of the program in folder, with fonts/freesansbold.ttf made by font_setup(path,
    font) (None: no fonts folder)."""
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    if font_setup is not None:
        os.mkdir(os.path.join(folder, "fonts"))
        os.chmod(os.path.join(folder, "fonts"), 0o755)
        font_setup(os.path.join(folder, "fonts", "freesansbold.ttf"), font)
    return copy


def play_and_close(driver, command, cwd, when, env=None):
    """The check of an installed program, started by command: its one window opens at 800 x 600
    and shows letters the letter reader reads, and the close request ends it with status 0
    within INSTALLED_CLOSE_TIME."""
    with driver.desktop(when) as desktop:
        game = desktop.start_game(command[0], env=env and env(desktop), cwd=cwd,
                                  arguments=command[1:])
        game.wait_window()
        game.check_window()
        windows = desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                               str(game.process.pid)]).stdout.split()
        check(len(windows) == 1, "%s: %d windows shown instead of one" % (when, len(windows)))

        views = []

        def shows_letters():
            view = game.look("letters")
            if view is not None and view.readable():
                views.append(view)
            return bool(views)
        wait_until(shows_letters, 10, "%s: no letter could be read off the window" % when)
        check_picture(views[0], when)
        log("%s: shows %s" % (when, views[0].readable()))
        check_closes(game, when, INSTALLED_CLOSE_TIME)


NATIVE_TITLE = ("a native Wayland window's title is drawn by SDL through libdecor, and no "
                "protocol of weston's gives it back")
NATIVE_PACE = ("at weston's scale 2 SDL presents four times the pixels through software GL, and "
               "the nested weston composites them: 14 to 19 frames a second here "
               "(docs/performance.md), below the 50 that keep the letters' pace")
# name, CTest prefix, label, how it is made, its options, seconds more than a test's own timeout
# (weston and qemu take longer to start their programs), the checks it cannot make.
harness.driver("x11", "e2e", "e2e", lambda options, tool, font: X11Driver(
    os.path.abspath(options.program), tool, font), ["--program"])
harness.driver("arm64", "arm64", "arm64", lambda options, tool, font: Arm64Driver(
    os.path.abspath(options.program), os.path.abspath(options.arm64_root), tool, font),
    ["--program", "--arm64-root"], 30)
harness.driver("wayland", "wayland", "wayland", lambda options, tool, font: WestonDriver(
    "wayland", os.path.abspath(options.program), tool, font), ["--program"], 30,
    unchecked={"title": NATIVE_TITLE, "pace at a scale": NATIVE_PACE})
harness.driver("xwayland", "xwayland", "wayland", lambda options, tool, font: WestonDriver(
    "xwayland", os.path.abspath(options.program), tool, font), ["--program"], 30)
