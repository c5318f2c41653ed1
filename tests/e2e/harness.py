"""harness.py: what every end-to-end suite shares: checks and their report, the client of the
letter reader (keyfall_e2e_tool), the picture it reads, the helpers that play the game, and the
list of tests with the drivers each one runs on.

A driver's game, whatever the platform, gives what Game declares, and the helpers and the shared
scenarios (scenarios.py) ask nothing else of it. The playing helpers here use eight of its
methods: look(label) (the picture, read, or None when it cannot be read), key(*names) (keys as a
player presses them: "a", "shift+a", "Caps_Lock"), now() (the clock the picture's times are on),
running(), describe(), close(), wait_end() and check_quiet(); the scenarios use the rest.
"""

import os
import subprocess
import sys
import time
from fractions import Fraction

# Running the suites must leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import displays  # noqa: E402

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
# How long a closed program may take to end.
CLOSE_TIME = 1.0
# Only the latest pictures are kept: they show a failure's moment.
PICTURES_KEPT = 6
# The status that tells CTest a test was skipped (SKIP_RETURN_CODE in tests/e2e/CMakeLists.txt).
SKIP_STATUS = 77


class Failure(Exception):
    """A check of the program failed."""


class Skipped(Exception):
    """The test cannot run here; the reason is reported and CTest counts the test as skipped."""


def check(condition, message):
    """Raises Failure with the message unless the condition holds."""
    if not condition:
        raise Failure(message)


def log(message):
    """Prints a progress line, flushed so that CTest shows it even when the test hangs."""
    print(message, flush=True)


def run_test(name, test):
    """Runs one test and reports it, for every suite: a failed check prints its message and ends
    this process with status 1, a skipped test with SKIP_STATUS, and a passed one with 0."""
    began = time.monotonic()
    try:
        test()
    except Skipped as reason:
        log("SKIPPED %s: %s" % (name, reason))
        sys.exit(SKIP_STATUS)
    except Failure as error:
        log("FAILED %s: %s" % (name, error))
        sys.exit(1)
    log("passed %s in %.1f s" % (name, time.monotonic() - began))


def run_script(command, what):
    """Runs a checking script whose status is its verdict: its output becomes this test's, and
    any status but 0 fails the test, named by what."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    log(result.stdout.rstrip("\n"))
    check(result.returncode == 0, "%s ended with status %d" % (what, result.returncode))


def wait_until(probe, timeout, what, every=0.05, alive=None):
    """Calls probe() until it returns something true and returns that; a probe that is not
    there yet returns something false or raises Failure. Fails with what (said as what did not
    happen), and the last Failure's message, if that does not come within timeout seconds.
    alive(), when given, is called before each try and raises Failure once waiting on is no use
    (the program or server that would bring it ended): that failure ends the wait at once."""
    deadline = time.monotonic() + timeout
    while True:
        if alive is not None:
            alive()
        last = None
        try:
            result = probe()
            if result:
                return result
        except Failure as failure:
            last = failure
        if time.monotonic() >= deadline:
            detail = "" if last is None else ": %s" % last
            raise Failure("%s within %g s%s" % (what, timeout, detail))
        time.sleep(every)


def still_running(process, name, before, detail=None):
    """A check for wait_until's alive that the process (a subprocess.Popen) still runs: one that
    ended will never bring what is waited for. Its failure reads "NAME ended with status N
    before BEFORE", then detail() where given (where its log is, what it wrote), read only then."""
    def running():
        status = process.poll()
        if status is not None:
            raise Failure("%s ended with status %s before %s%s" % (
                name, status, before, "" if detail is None else ": %s" % (detail(),)))
    return running


class Letter:
    """One letter read off the window; x, y is the top-left corner of its image, in the game's
    units (pixels divided by the picture's scale), and pixel_x, pixel_y the same in the
    picture's own pixels. rim is the width of its antialiased rim and reference_rim that of the
    reference letter rendered at the picture's scale, in thousandths of a pixel."""

    def __init__(self, fields):
        # The fields keyfall_e2e_tool prints for a letter (print_reading in e2e_tool.cpp).
        check(len(fields) == 11, "the letter reader's letter line has %d fields, not 11: %s" % (
            len(fields), " ".join(fields)))
        self.ch = fields[1]
        self.pixel_x = self.x = int(fields[2])
        self.pixel_y = self.y = int(fields[3])
        self.score = int(fields[4])
        self.runner_up = fields[5]
        self.runner_up_score = int(fields[6])
        self.pixel_bottom = self.bottom = int(fields[7])
        self.contrast = int(fields[8])
        self.rim = int(fields[9])
        self.reference_rim = int(fields[10])

    def at_scale(self, scale):
        """Sets the places in the game's units from the pixels at the scale given."""
        self.x = self.pixel_x / scale if scale != 1 else self.pixel_x
        self.y = self.pixel_y / scale if scale != 1 else self.pixel_y
        self.bottom = self.pixel_bottom / scale if scale != 1 else self.pixel_bottom

    def readable(self):
        return (self.score >= READABLE_SCORE
                and self.score - self.runner_up_score >= READABLE_MARGIN
                and self.contrast >= READABLE_CONTRAST
                and self.bottom <= LAST_FULL_ROW)

    def __repr__(self):
        return "%s at (%d, %d) [fit %d, next %s %d]" % (
            self.ch, self.x, self.y, self.score, self.runner_up, self.runner_up_score)


class View:
    """One picture of the game's window, as the letter reader read it. size is in the picture's
    pixels; the letters' places are in the game's units at the picture's scale (its width over
    800, as the game draws and the reader reads it) unless at_scale sets another."""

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
        if hasattr(self, "size"):
            self.at_scale(Fraction(self.size[0], WINDOW_SIZE[0]))

    def at_scale(self, scale):
        """Takes the letters' places in the game's units as at the scale given; returns the
        view."""
        for letter in self.letters:
            letter.at_scale(scale)
        return self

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


class LetterReader:
    """The client of keyfall_e2e_tool: "serve" reads X windows ("look WINDOW PICTURE", or
    "look-inside" for a window's picture in a compositor's output), "serve-files" reads saved
    pictures ("read PICTURE"). The tool renders its reference letters once, at the first
    request, and keeps only the latest pictures."""

    def __init__(self, tool, font, mode, env=None):
        self.command = [tool, mode, font]
        self.env = env
        self.process = None
        self.pictures = []

    def read(self, request, picture):
        """Sends one request about picture; returns the View, or None if the tool found nothing
        it could read (a window that is gone or not shown)."""
        if self.process is None:
            self.process = subprocess.Popen(self.command, env=self.env, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE,
                                            preexec_fn=displays.die_with_parent)
        try:
            self.process.stdin.write(("%s %s\n" % (request, picture)).encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            raise Failure("the letter reader ended")
        lines = []
        while True:
            line = self.process.stdout.readline().decode()
            check(line, "the letter reader ended")
            if line == "end\n":
                break
            lines.append(line)
        if lines and lines[0].startswith("unreadable"):
            return None
        self.pictures.append(picture)
        while len(self.pictures) > PICTURES_KEPT:
            os.remove(self.pictures.pop(0))
        return View("".join(lines), picture)

    def close(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None


class Game:
    """What a driver's game gives the scenarios and the playing helpers, whatever the platform:
    desktop.Game (a program on X11, weston or Wine) and browser.Page (the page in a browser
    engine) are one. A game is a context manager's value: the driver starts it and ends it."""

    # Whether the player can close its window (a page's tab is the browser's, not the game's).
    closable = True
    # Within how many seconds after a stall the missed steps are made up.
    makes_up_within = 0.0
    # When the program started, on the clock of now().
    started = 0.0

    def look(self, label):
        """The picture, read by the letter reader, with .time on the clock of now(); None when
        it cannot be read (a window that is gone)."""
        raise NotImplementedError

    def key(self, *names):
        """Presses and releases keys as a player does: "a", "shift+a", "Caps_Lock", "Enter"."""
        raise NotImplementedError

    def now(self):
        """The clock the pictures' times are on, in seconds."""
        raise NotImplementedError

    def running(self):
        """Whether the game still runs."""
        raise NotImplementedError

    def describe(self):
        """How the program is, for a failure's message."""
        raise NotImplementedError

    def check_window(self):
        """The window (or canvas) as it opens: 800 x 600, with what the platform shows of it."""
        raise NotImplementedError

    def hold_key(self, key, repeats):
        """Holds a letter's key down, repeating as the platform repeats a held key (repeats
        times, some 25 a second), until release_key."""
        raise NotImplementedError

    def repeat_key(self, key, repeats):
        """While hold_key's key is down, repeats it as many times more, as the platform does."""
        raise NotImplementedError

    def release_key(self, key):
        """Lets go of the key hold_key holds."""
        raise NotImplementedError

    def stall(self, seconds):
        """Stops the game for so many seconds, as a busy machine or tab does."""
        raise NotImplementedError

    def close(self):
        """Closes the window as a player does; returns the moment of the request."""
        raise NotImplementedError

    def wait_end(self, timeout, when):
        """Waits for the game to end as its platform ends a finished game; returns the moment on
        the clock of now(). Fails if it does not end within timeout seconds."""
        raise NotImplementedError

    def check_quiet(self, when):
        """Fails if the program reported a problem (its stderr, the page's console)."""
        raise NotImplementedError

    def mapped_files(self):
        """The paths of the files the running program has mapped: its libraries among them."""
        raise NotImplementedError

    def wait_window(self):
        """For a program started as a start-up case: waits for its window (the control)."""
        raise NotImplementedError

    def wait_failure(self, dismiss):
        """For a program that cannot start: waits for its failure, dismissed as dismiss says
        where a box shows it; returns the program's lines."""
        raise NotImplementedError


class Driver:
    """What a driver gives the tests. game(name) is a context manager whose value is a Game,
    started as a player starts it and given the keyboard (game(name, scale) on a desktop of that
    scale, one of scales); broken_game(case) one whose Game is the program started as a start-up
    case (scenarios.Case) makes it."""

    name = None
    # The scales besides 1 that the driver can give its desktop (drawn_at_the_desktops_scale).
    scales = ()

    def game(self, name, scale=1):
        raise NotImplementedError

    def broken_game(self, case):
        raise NotImplementedError


# Playing: what a player sees and does, on any platform.

def expected_y(letter, seen_at, now):
    """Where a letter seen at time seen_at stands at time now."""
    return letter.y + round((now - seen_at) / FALL_STEP)


def look(game, label, own_pixels=False):
    """A picture that must be readable; own_pixels takes it in the window's own device pixels
    where the game's look offers that (a page's canvas) rather than in the game's units."""
    view = game.look(label, own_pixels=True) if own_pixels else game.look(label)
    check(view is not None, "%s: the game's window cannot be read; the program %s" % (
        label, game.describe()))
    return view


def window_pixels(scale):
    """The window's size in device pixels at the scale: 800 x 600 units times the scale."""
    return tuple(int(length * scale) for length in WINDOW_SIZE)


def check_picture(view, when, scale=1):
    """The window's size (in device pixels at the desktop's scale) and white background, with
    nothing drawn where no letter can be."""
    check(view is not None, "%s: the game's window cannot be read" % when)
    check(view.size == window_pixels(scale), "%s: the window is %s device pixels, not %s x %s" % (
        (when, view.size) + window_pixels(scale)))
    check(view.white_share >= MIN_WHITE_SHARE,
          "%s: only %.0f%% of the window is white: %s" % (
              when, 100 * view.white_share, view.describe()))
    check(view.left_strip_ink == 0,
          "%s: %d pixels are drawn left of column 100, where no letter can be (%s)" % (
              when, view.left_strip_ink, view.picture))


def read_front(game, timeout=6.0, earlier_view=None):
    """The front letter, read from two pictures (the first may be given) that agree on it and on
    its sinking."""
    deadline = time.monotonic() + timeout
    earlier = None
    if earlier_view is not None and earlier_view.front() is not None:
        earlier = (earlier_view, earlier_view.front())
    while time.monotonic() < deadline:
        view = look(game, "front")
        front = view.front()
        if front is not None and earlier is not None:
            before_view, before = earlier
            if view.find(before.ch, before.x, expected_y(before, before_view.time, view.time)) \
                    is front:
                return view, front
        earlier = (view, front) if front is not None else None
        time.sleep(0.03)
    raise Failure("no front letter could be read within %.0f s" % timeout)


def look_front(game, label, timeout, own_pixels=False):
    """The first picture (look's), within the timeout, whose front letter is readable: the front
    letter flickers, and one picture may catch it in a colour too pale to read. The last picture
    when none is."""
    deadline = time.monotonic() + timeout
    while True:
        view = look(game, label, own_pixels)
        if view.front() is not None or time.monotonic() >= deadline:
            return view
        time.sleep(0.03)


def game_start(game):
    """When the game's clock started, from the height of its first letter, and the picture; the
    first picture must come before any key is pressed."""
    view, front = read_front(game)
    return view.time - front.y * FALL_STEP, view


def wait_game_time(game, start, moment):
    """Sleeps until moment seconds into the game that started at start."""
    time.sleep(max(0, start + moment - game.now()))


def seen(game, letter, seen_at, looks=6):
    """True when one of a few pictures shows the letter where its sinking takes it."""
    for _ in range(looks):
        view = look(game, "seen")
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


def play_letter(game, view, front, right_keys, wrong_keys):
    """Presses the wrong keys (the front letter must stay), then the right keys: the front letter
    must go, and every other letter must stay. Returns the last picture."""
    others = [letter for letter in view.readable() if letter is not front
              and expected_y(letter, view.time, view.time + 3) + 80 < LAST_FULL_ROW]
    # The front letter must stay readable while the wrong keys are checked, a second or so.
    check(not wrong_keys or expected_y(front, view.time, view.time + 1.5) + front.bottom - front.y
          <= LAST_FULL_ROW,
          "front %s: too low to be followed through the wrong keys: the machine is too slow for "
          "this test's steps" % front)
    if wrong_keys:
        game.key(*wrong_keys)
        time.sleep(0.1)
        check(seen(game, front, view.time),
              "front %s: cleared by %s, which is not its key" % (front, wrong_keys))
    game.key(*right_keys)
    deadline = time.monotonic() + 3.0
    # Gone means nothing at all, read or not, at its place in two pictures running: one picture
    # may catch the flashing letter in a colour too pale to read.
    gone_in_a_row = 0
    unseen = list(others)
    last = view
    while gone_in_a_row < 2 or unseen:
        check(time.monotonic() < deadline,
              "front %s: still there %s after %s" % (front, last.describe(), right_keys)
              if gone_in_a_row < 2 else
              "%s vanished while %s and then %s were typed: %s" % (
                  unseen, wrong_keys, right_keys, last.describe()))
        last = look(game, "typed")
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


def check_front_on_time(view, start, when, scale=1):
    """The front letter, in a game where none was cleared, stands where the clock puts the first
    letter: the check after a stall, which the game must make up, and of a frame at a scale."""
    check_picture(view, when, scale)
    front = view.front()
    check(front is not None, "%s: no front letter can be read: %s" % (when, view.describe()))
    steps = (view.time - start) / FALL_STEP
    check(abs(front.y - steps) <= POSITION_TOLERANCE,
          "%s: the first letter is at %d, not %.0f: %s" % (when, front.y, steps, view.describe()))


def check_end(game, start, when):
    """The game ends by itself, as its platform ends a game, when its clock says so, having
    reported no problem."""
    ended = game.wait_end(start + GAME_LENGTH + 10 - game.now(), when)
    check(abs(ended - (start + GAME_LENGTH)) <= END_TOLERANCE,
          "%s: the game ended %.2f s after its start, not %.2f s" % (
              when, ended - start, GAME_LENGTH))
    game.check_quiet(when)
    log("%s: the game ended %.2f s after its start" % (when, ended - start))
    return ended


def check_closes(game, when, within=CLOSE_TIME):
    """Closes the window as a player does: the program ends within the time given, as a
    finished game ends (status 0), reporting nothing."""
    check(game.running(), "%s: the program ended before it was closed" % when)
    closed = game.close()
    ended = game.wait_end(within + 4, "closed %s" % when)
    check(ended - closed <= within, "closed %s: the program took %.2f s to end" % (
        when, ended - closed))
    game.check_quiet("closed %s" % when)
    log("closed %s: status 0 within %.2f s" % (when, ended - closed))


# The list of tests. Each is written once, in the suite it belongs to, and says on which drivers
# it runs and, for each driver it does not, why.

DRIVERS = {}
TESTS = {}
CASES = []


class DriverEntry:
    """What CTest needs of a driver: the prefix of its test names, its label, and how much longer
    than the test's own time its tests may take (starting its programs); the checks of the
    shared helpers that the driver cannot make, each with the reason; and how keyfall_e2e.py
    makes it: make(options, tool, font) from the command line's options (argparse's), of which it
    reads those named in options."""

    def __init__(self, name, prefix, label, make, options, slack, unchecked):
        self.name = name
        self.prefix = prefix
        self.label = label
        self.make = make
        self.options = options
        self.slack = slack
        self.unchecked = unchecked


class Test:
    def __init__(self, function, runs_on, left_out, timeout, sets_up, alone):
        self.name = function.__name__
        self.function = function
        self.doc = (function.__doc__ or "").strip()
        self.runs_on = runs_on
        self.left_out = left_out
        self.timeout = timeout
        self.sets_up = sets_up
        self.alone = alone


def driver(name, prefix, label, make, options, slack=0, unchecked=None):
    """Declares a driver, in the module that defines it (DriverEntry says what each argument
    is); unchecked names the checks it cannot make, each with the reason."""
    check(name not in DRIVERS, "the driver %s is declared twice" % name)
    DRIVERS[name] = DriverEntry(name, prefix, label, make, tuple(options), slack,
                                dict(unchecked or {}))


def unchecked(name):
    """The checks the driver name cannot make."""
    check(name in DRIVERS, "no driver %s is declared" % name)
    return DRIVERS[name].unchecked


def test(runs_on, left_out=None, timeout=60, sets_up=False, alone=False):
    """Declares the function a test that runs on the drivers named by runs_on and is left out on
    those that left_out names, with the reason; a driver in neither is one the test is not meant
    for (it checks what only some platforms have). timeout is in seconds, before the driver's
    slack. A test that sets_up makes what the driver's other tests need (CTest's fixture): they
    run after it. A test run alone has the machine to itself even on a driver whose tests share
    it: a page drawn at a high density, whose frames take most of a core."""
    left_out = left_out or {}

    def declare(function):
        TESTS[function.__name__] = Test(function, tuple(runs_on), dict(left_out), timeout,
                                        sets_up, alone)
        return function
    return declare


def case(item):
    """Declares a start-up case (scenarios.Case); they run in the order declared."""
    CASES.append(item)
    return item


def cases_on(name):
    """The start-up cases that run on the driver name."""
    return [item for item in CASES if name not in item.left_out]


def listing():
    """One line for each test on each driver it runs on: the CTest name, the label, the timeout,
    the driver, the test, "setup" for a test the driver's others need, else "-", and "alone" for
    a test that has the machine to itself, else "-"."""
    lines = []
    for item in TESTS.values():
        for name in item.runs_on:
            where = DRIVERS[name]
            lines.append("%s.%s %s %d %s %s %s %s" % (
                where.prefix, item.name, where.label, item.timeout + where.slack, name,
                item.name, "setup" if item.sets_up else "-", "alone" if item.alone else "-"))
    return lines


def markdown_table(columns, rows, notes):
    """A Markdown table of cells "yes", "-" or a reason, the reasons numbered as notes below."""
    lines = ["| %s |" % " | ".join(columns), "|---" * len(columns) + "|"]
    for row in rows:
        cells = []
        for cell in row[1:]:
            if cell not in ("yes", "-"):
                if cell not in notes:
                    notes.append(cell)
                cell = "no [%d]" % (notes.index(cell) + 1)
            cells.append(cell)
        lines.append("| %s |" % " | ".join([row[0]] + cells))
    return lines


def table():
    """The tests by driver, then the start-up cases by driver, as Markdown tables: where each
    runs, and where not, why."""
    names = list(DRIVERS)
    notes = []
    rows = []
    for item in TESTS.values():
        rows.append([item.name] + ["yes" if name in item.runs_on else
                                   item.left_out.get(name, "-") for name in names])
    lines = markdown_table(["test"] + names, rows, notes)
    failures = TESTS["start_up_failures"]
    on = [name for name in names if name in failures.runs_on]
    rows = [[item.name] + [item.left_out.get(name, "yes") for name in on] for item in CASES]
    lines += ["", "Start-up cases of `start_up_failures`, on the drivers it runs on:", ""]
    lines += markdown_table(["case"] + on, rows, notes)
    declared = ["- %s: the %s is not checked: %s" % (entry.name, what, reason)
                for entry in DRIVERS.values() for what, reason in entry.unchecked.items()]
    if declared:
        lines += ["", "Checks of the shared helpers a driver cannot make:", ""] + declared
    notes = ["%d. %s" % (number, note) for number, note in enumerate(notes, 1)]
    return "\n".join(lines + [""] + notes)
