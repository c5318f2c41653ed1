"""scenarios.py: what a player does on every platform, each written once: typing the front
letter, a held key, the end by itself, a stall made up, closing the window, start-up failures
and the game at the desktop's scale. Each says on which drivers it runs and, where it does not,
why.
"""

import math
import os
import shutil
import struct
import time
from fractions import Fraction

from harness import (Failure, case, cases_on, check, check_closes, check_end,
                     check_front_on_time, check_heights, check_picture, game_start, log, look,
                     look_front, play_letter, read_front, seen, test, wait_game_time, window_pixels,
                     unchecked, wrong_letter, COLUMN_TOLERANCE, FALL_STEP, LETTER_EVERY,
                     POSITION_TOLERANCE)

DESKTOPS = ("x11", "arm64", "wayland", "xwayland", "wine")
BROWSERS = ("chromium", "firefox", "webkit")
ALL = DESKTOPS + BROWSERS
NO_WINDOW = "a page has no window of its own to close: the tab and the browser are the player's"
WEBKIT_HELD_KEY = ("WebKitWebDriver drops a key-down of a key already down: the page gets no "
                   "repeats of a held key")
WESTON_HELD_KEY = ("tried: on a loaded machine the held letter was now and then cleared, as the "
                   "nested weston passed the Xvfb's key repeats on to the program as presses, "
                   "which a real Wayland seat does not")
WESTON_BOX = ("the failure box is found and dismissed through the X server's window tree, "
              "which weston's windows are not in")


def on(*names):
    return tuple(name for name in ALL if name in names)


def each(names, reason):
    """The same reason for each of names, as a left_out."""
    return {name: reason for name in names}


# The three ways to type the front letter: plain, with Shift, with Caps Lock.
WAYS = [("plain", lambda ch: [ch.lower()]),
        ("with Shift", lambda ch: ["shift+" + ch.lower()]),
        ("with Caps Lock", lambda ch: ["Caps_Lock", ch.lower(), "Caps_Lock"])]


@test(runs_on=ALL, timeout=60)
def typing(driver):
    """The window as it opens; the front letter's key clears it, plain, with Shift and with Caps
    Lock, and the key of another letter does not; then the window is closed where it can be."""
    with driver.game("typing") as game:
        game.check_window()
        # Typing starts once three letters are in: a wrong key then names one of them, and the
        # three ways fit in the game's 12 s also on a loaded machine, where each takes seconds.
        start, _ = game_start(game)
        wait_game_time(game, start, 2.3)
        last = None
        for way, keys in WAYS:
            view, front = read_front(game, earlier_view=last)
            check_picture(view, "before typing %s" % way)
            wrong = wrong_letter(view, front)
            log("front letter %s; typing %s %s first, then %s" % (
                front, wrong, way, keys(front.ch)))
            last = play_letter(game, view, front, keys(front.ch), keys(wrong))
        check(game.running(), "the game ended while letters were being typed")
        check_picture(look(game, "after"), "after typing")
        finish(game, "after typing")


def finish(game, when):
    """Closes the window where it can be closed, checking that the program ends at once and
    reported nothing; a page is checked for what its console holds."""
    if game.closable:
        check_closes(game, when)
    else:
        game.check_quiet(when)


@test(runs_on=on("x11", "arm64", "wine", "chromium", "firefox"), timeout=60,
      left_out={"wayland": WESTON_HELD_KEY, "xwayland": WESTON_HELD_KEY,
                "webkit": WEBKIT_HELD_KEY})
def held_key(driver):
    """A key held down counts once: held while its letter waits behind the front one, it goes on
    repeating, and does not clear that letter when the letter comes to the front; pressed again,
    it does. The X server repeats the key (presses with no release); a browser sends key-downs
    marked as repeats."""
    with driver.game("held_key") as game:
        start, _ = game_start(game)
        wait_game_time(game, start, 2.3)
        last = None
        for _ in range(6):
            view, front = read_front(game, earlier_view=last)
            # The letter right behind the front one, by age, which is also by height.
            behind = sorted(view.letters, key=lambda letter: letter.bottom)[-2:-1]
            if not behind:
                # The front letter is the only one: clearing it would leave the next one alone
                # too, and every one after it. The next comes within a second, behind it.
                time.sleep(LETTER_EVERY / 2)
                last = view
                continue
            if behind[0].readable() and behind[0].ch != front.ch:
                break
            last = play_letter(game, view, front, [front.ch.lower()], [])
        else:
            raise Failure("no two different letters could be read at the front")
        held = behind[0]
        key = held.ch.lower()
        log("front %s; holding %s's key, then typing %s" % (front, held, front.ch))
        # A build that takes repeats for presses fails here.
        game.hold_key(key, 12)
        try:
            play_letter(game, view, front, [front.ch.lower()], [])
            game.repeat_key(key, 12)
            check(seen(game, held, view.time),
                  "%s was cleared by its key, held down since before it came to the front" %
                  held)
        finally:
            game.release_key(key)
        view, now_front = read_front(game)
        check(now_front.ch == held.ch and abs(now_front.x - held.x) <= COLUMN_TOLERANCE,
              "%s is not in front after %s was cleared: %s" % (held, front, view.describe()))
        play_letter(game, view, now_front, [key], [])
        finish(game, "after the held key")
        log("%s stayed while its key was held, and went when it was pressed again" % held)


@test(runs_on=DESKTOPS, timeout=60, left_out=each(BROWSERS, NO_WINDOW))
def close_window(driver):
    """Closing the window as a player does (the window manager's close request on X, the close
    button under weston) at once, and in play."""
    for wait in (0.0, 2.5):
        with driver.game("close_window") as game:
            time.sleep(wait)
            check(game.running(), "the program ended on its own after %.1f s" % wait)
            check_closes(game, "after %.1f s" % wait)


@test(runs_on=ALL, timeout=60)
def ends_on_its_own(driver):
    """With no keys: letters come every second and sink 50 px per second, and the game ends,
    as its platform ends a finished game, when the first one has sunk past the bottom edge."""
    with driver.game("ends_on_its_own") as game:
        start, view = game_start(game)
        check_picture(view, "at the start")
        for moment in (3.5, 7.5, 10.5):
            wait_game_time(game, start, moment)
            view = look(game, "t%.1f" % moment)
            check_picture(view, "at %.1f s" % moment)
            check_heights(view, start, "at %.1f s" % moment)
        ended = check_end(game, start, "no keys")
        check(11.5 <= ended - game.started <= 14.0,
              "the program ran %.2f s, not about 12 s" % (ended - game.started))


@test(runs_on=on("x11", "arm64", "xwayland", "wine", *BROWSERS), timeout=60,
      left_out={"wayland": "the missed steps are made up one a frame, and the nested weston's "
                           "native window, drawn with software GL, showed too few frames on a "
                           "loaded machine to make up 150 steps in the time the test allows"})
def stall(driver):
    """Stopped for three seconds early in play and continued (the process stopped on a desktop,
    the page's main thread held in a browser), the game makes up the missed steps and ends when
    it would have without the stall."""
    with driver.game("stall") as game:
        start, _ = game_start(game)
        wait_game_time(game, start, 1.5)
        game.stall(3.0)
        stalled = game.now() - start
        log("stalled until %.2f s into the game" % stalled)
        # The 150 missed steps are made up within the time the game's platform allows: one a
        # frame on a desktop, all in the first frame after the stall in a browser. The last
        # check, at 9 s, leaves the front letter whole for another 1.5 s: time for a few
        # pictures, each of which may take most of a second on a loaded machine.
        for moment in sorted({min(stalled + game.makes_up_within, 9.0), 9.0}):
            wait_game_time(game, start, moment)
            view = look_front(game, "after-stall", timeout=1.0)
            check_front_on_time(view, start, "%.1f s after the stall" % (moment - stalled))
        check_end(game, start, "stalled for 3 s")


# The libraries through which SDL presents a window as a GL or Direct3D texture: OpenGL and EGL
# with Mesa's drivers on Linux, and Wine's Direct3D and OpenGL, which run on them.
GL_LIBRARIES = ("libGL.so", "libGLX", "libEGL", "libOpenGL", "_dri.so", "libgallium",
                "d3d9.dll", "d3d11.dll", "opengl32.dll", "wined3d.dll")
ONLY_GL = ("SDL 2.26 presents a Wayland window's surface only as a GL texture: there is no "
           "other path to choose")
BROWSER_PRESENTS = "the browser, not the program, presents the canvas"


@test(runs_on=on("x11", "arm64", "xwayland", "wine"), timeout=60,
      left_out=dict(each(BROWSERS, BROWSER_PRESENTS), wayland=ONLY_GL))
def present_path(driver):
    """The window's surface reaches the screen as a plain image (X11's shared memory, Windows'
    GDI), not through SDL's default GL texture on X11, which without a GPU runs on software GL at
    many times the CPU per frame: once a frame is shown, no GL or Direct3D library is loaded."""
    with driver.game("present_path") as game:
        # SDL loads its presenting library when it makes the window's surface, before the first
        # frame; a picture read is a frame presented, however slowly software GL presents it.
        look(game, "presented")
        check(game.running(), "the program ended: %s" % game.describe())
        mapped = game.mapped_files()
        check(any("keyfall" in os.path.basename(path) for path in mapped),
              "the program's own file is not among its mapped files: %s" % mapped)
        gl = [path for path in mapped if any(name in path for name in GL_LIBRARIES)]
        check(not gl, "the program presents through GL: it has loaded %s" % gl)
        log("%d files mapped, none of them GL's" % len(mapped))


class Case:
    """One way start-up can fail, and the drivers that cannot meet it, each with the reason."""

    def __init__(self, name, font_setup, says, dismiss, display=True, user=None,
                 left_out=None):
        self.name = name
        # Makes the font file at a path from the good font; None: no fonts folder.
        self.font_setup = font_setup
        # What the program's one line must name, each text as it must appear in it (a path with
        # '/' between its folders, whatever the system writes); None for the control, which
        # starts.
        self.says = says
        # How the player dismisses the failure box: "Return", "close"; None: no box.
        self.dismiss = dismiss
        # True: the desktop's display; None: no DISPLAY; NO_SERVER: a display with no server.
        self.display = display
        self.user = user
        self.left_out = dict(left_out or {})


def copy_font(path, font):
    shutil.copy(font, path)


def empty_font(path, font):
    open(path, "wb").close()


def truncated_font(path, font):
    with open(font, "rb") as source, open(path, "wb") as copy:
        copy.write(source.read(50000))


def damaged_font(path, font):
    """The font with all but its first 1000 bytes (the table directory) zeroed: the same size."""
    data = open(font, "rb").read()
    with open(path, "wb") as out:
        out.write(data[:1000] + bytes(len(data) - 1000))


def font_tables(data):
    """A TrueType font's tables, each tag with its offset and length in the file."""
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = (offset, length)
    return tables


def outline_index_entries(data):
    """Where each glyph's outline starts in a TrueType font's glyf table, as its loca table
    holds it: a list of (offset of the entry in the file, its value in bytes), one entry more
    than the font has glyphs; the entries' struct format, and the bytes each unit of it counts."""
    tables = font_tables(data)
    head, _ = tables[b"head"]
    loca, length = tables[b"loca"]
    # head's indexToLocFormat: 0, offsets halved in 16 bits; 1, whole offsets in 32.
    long_offsets = struct.unpack(">h", data[head + 50:head + 52])[0] == 1
    form, size, unit = (">I", 4, 1) if long_offsets else (">H", 2, 2)
    return [(loca + i, struct.unpack(form, data[loca + i:loca + i + size])[0] * unit)
            for i in range(0, length, size)], form, unit


def glyph_of(data, letter):
    """The glyph a TrueType font's Unicode character map (format 4) gives the letter."""
    cmap, _ = font_tables(data)[b"cmap"]
    for i in range(struct.unpack(">H", data[cmap + 2:cmap + 4])[0]):
        platform, encoding, offset = struct.unpack(">HHI", data[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        table = cmap + offset
        if (platform, encoding) in ((3, 1), (0, 3)) and \
                struct.unpack(">H", data[table:table + 2])[0] == 4:
            break
    else:
        raise Failure("the font has no Unicode character map of format 4")
    segments = struct.unpack(">H", data[table + 6:table + 8])[0] // 2
    ends = table + 14
    starts = ends + 2 * segments + 2
    deltas = starts + 2 * segments
    ranges = deltas + 2 * segments
    code = ord(letter)
    for k in range(segments):
        end, start = (struct.unpack(">H", data[at + 2 * k:at + 2 * k + 2])[0]
                      for at in (ends, starts))
        if start <= code <= end:
            delta, offset = (struct.unpack(">H", data[at + 2 * k:at + 2 * k + 2])[0]
                             for at in (deltas, ranges))
            if offset == 0:
                return (code + delta) % 65536
            at = ranges + 2 * k + offset + 2 * (code - start)
            glyph = struct.unpack(">H", data[at:at + 2])[0]
            return (glyph + delta) % 65536 if glyph else 0
    raise Failure("the font maps no glyph to %s" % letter)


def font_without(letter):
    """A font setup: the good font with the letter's outline taken out, the file the same size
    (so that the page's loader takes it too): the outline's entry in the loca table moved up to
    the next glyph's, which leaves it empty, as a font cut down without the letter reads."""
    def setup(path, font):
        data = bytearray(open(font, "rb").read())
        entries, form, unit = outline_index_entries(data)
        glyph = glyph_of(data, letter)
        check(entries[glyph + 1][1] > entries[glyph][1], "%s has no outline to take" % letter)
        struct.pack_into(form, data, entries[glyph][0], entries[glyph + 1][1] // unit)
        with open(path, "wb") as out:
            out.write(data)
    return setup


def folder_font(path, font):
    os.mkdir(path)


def unreadable_font(path, font):
    shutil.copy(font, path)
    os.chmod(path, 0)


# DISPLAY names a display number with no X server (displays.free_display_number).
NO_SERVER = "no server"
# Why a page cannot meet a case: its font is the data package keyfall.data, which the page's
# loader checks for its size before the program starts, so only damage that keeps the size
# reaches the program; and it has no user or display of its own.
PAGE_FONT_SIZE = ("the data package's loader refuses a font of another size before the program "
                  "starts")
PAGE_NO_USER = "a page has no user or display of its own"
NO_DISPLAY_ON_WINDOWS = "Windows always has a display"

# The font's place in the program's folder (and in the page's), as a failure line names it.
FONT_FILE = "fonts/freesansbold.ttf"
case(Case("full copy", copy_font, None, None, left_out=each(
    BROWSERS, "the control of the desktop's copies: every other test plays the site as built")))
case(Case("no fonts folder", None, (FONT_FILE,), "Return",
          left_out=each(BROWSERS, PAGE_FONT_SIZE)))
case(Case("empty font file", empty_font, (FONT_FILE,), "close",
          left_out=each(BROWSERS, PAGE_FONT_SIZE)))
case(Case("truncated font file", truncated_font, (FONT_FILE,), "Return",
          left_out=each(BROWSERS, PAGE_FONT_SIZE)))
case(Case("damaged font file", damaged_font, (FONT_FILE,), "close"))
# The first and the last letter the game shows: a check that stops short at either end lets the
# font through, and that letter is never drawn.
case(Case("font without A", font_without("A"), (FONT_FILE, "letter A"), "Return"))
case(Case("font without Z", font_without("Z"), (FONT_FILE, "letter Z"), "close"))
case(Case("font file is a folder", folder_font, (FONT_FILE,), "close",
          left_out=each(BROWSERS, PAGE_FONT_SIZE)))
case(Case("unreadable font file", unreadable_font, (FONT_FILE,), "Return", user="nobody",
          left_out=dict(each(BROWSERS, PAGE_NO_USER),
                        wine="Wine refuses a prefix owned by another user")))
case(Case("DISPLAY unset", copy_font, ("no display",), None, display=None,
          left_out=dict(each(BROWSERS, PAGE_NO_USER), wine=NO_DISPLAY_ON_WINDOWS)))
case(Case("DISPLAY names no server", copy_font, ("no display",), None, display=NO_SERVER,
          left_out=dict(each(BROWSERS, PAGE_NO_USER), wine=NO_DISPLAY_ON_WINDOWS)))


@test(runs_on=on("x11", "arm64", "wine", *BROWSERS), timeout=120,
      left_out={"wayland": WESTON_BOX, "xwayland": WESTON_BOX})
def start_up_failures(driver):
    """Each way start-up can fail that the driver can meet ends the program with one line naming
    the problem, on stderr and, where a display can show it, in a box the player dismisses
    (status 1), or on the page in place of the game; a full copy of the program, as a control,
    starts."""
    failures = []
    cases = cases_on(driver.name)
    check(cases, "no start-up case runs on %s" % driver.name)
    for item in cases:
        try:
            with driver.broken_game(item) as game:
                if item.says is None:
                    game.wait_window()
                    check_closes(game, "(%s)" % item.name)
                    continue
                lines = game.wait_failure(item.dismiss)
        except Failure as error:
            failures.append("%s: %s" % (item.name, error))
            continue
        log("%s: %s%s" % (item.name, lines, "" if item.dismiss is None else
                          ", box dismissed by " + item.dismiss))
        if len(lines) != 1:
            failures.append("%s: %d lines of the program's, not 1: %s" % (
                item.name, len(lines), lines))
        else:
            # Windows writes its paths with backslashes.
            missing = [text for text in item.says if text not in lines[0].replace("\\", "/")]
            if missing:
                failures.append("%s: the line does not name %s: %s" % (
                    item.name, " nor ".join(missing), lines[0]))
    check(not failures, "\n".join(failures))
    log("%d start-up cases: %s" % (len(cases), ", ".join(item.name for item in cases)))


# How much wider than its reference letter's a letter's antialiased rim may be, in thousandths
# of a device pixel: blending over white rounds a pixel or two of an edge either way. A frame
# drawn at scale 1 and stretched shows far wider rims (docs/testing.md, "A stretched frame's
# rim", measures them).
RIM_SLACK = 400


def on_pixel_grid(pixel, scale):
    """Whether a place in device pixels is a whole number of the game's units times the scale,
    rounded to the nearest pixel (halves up), as the game places its letters."""
    unit = math.floor(pixel / scale)
    return any(math.floor(u * scale + Fraction(1, 2)) == pixel for u in (unit - 1, unit, unit + 1))


def scale_problems(view, scale, pace_checked):
    """What a picture of a game with no key pressed shows wrong at its screen's scale: the
    window's size in device pixels, each readable letter's rim (full density) and its
    place on the scale's grid and, where the driver can keep the game's pace at the scale, the
    letters 50 units times the scale apart, as one comes every second and they sink 50 units a
    second. The picture's own time is not used: a nested compositor shows a large output late
    by a varying part of a second on a loaded machine."""
    problems = []
    if view.size != window_pixels(scale):
        problems.append("the window is %s x %s device pixels, not %s x %s" % (
            view.size + window_pixels(scale)))
    # A letter read with too poor a fit is compared with another capital's reference.
    blurred = ["%s %d/%d" % (letter.ch, letter.rim, letter.reference_rim)
               for letter in view.readable() if letter.rim > letter.reference_rim + RIM_SLACK]
    if blurred or not view.readable():
        problems.append("letters not drawn at full density (rim/reference rim, thousandths of a "
                        "pixel): %s" % (blurred or "no letter found"))
    letters = sorted(view.at_scale(scale).readable(), key=lambda letter: letter.y)
    # The pace takes two letters; the places on the grid one, which the rims above require. A
    # page read 1.5 s in shows two letters, one of which may be too close to white to read.
    if pace_checked and len(letters) < 2:
        problems.append("fewer than two letters can be read at the scale: %s" % view.describe())
        return problems
    off_grid = ["%s (%d, %d)" % (letter.ch, letter.pixel_x, letter.pixel_y)
                for letter in letters if not (on_pixel_grid(letter.pixel_x, scale) and
                                              on_pixel_grid(letter.pixel_y, scale))]
    if off_grid:
        problems.append("letters at device pixels no place of the game rounds to: %s" % off_grid)
    apart = [later.y - earlier.y for earlier, later in zip(letters, letters[1:])]
    step = LETTER_EVERY / FALL_STEP
    # A letter drawn too close to white to be read leaves two steps (or more) between the
    # readable ones on either side of it.
    if pace_checked and any(round(gap / step) < 1 or
                            abs(gap - round(gap / step) * step) > POSITION_TOLERANCE
                            for gap in apart):
        problems.append("letters %s units times the scale apart, not multiples of %.0f: %s" % (
            ["%.1f" % gap for gap in apart], step, view.describe()))
    return problems


@test(runs_on=DESKTOPS, timeout=150)
def drawn_at_the_desktops_scale(driver):
    """At each scale besides 1 that the driver's desktop offers (Xft.dpi on X11 and Xwayland,
    weston's output scale for a native Wayland client, LogPixels under Wine), set before the
    game starts: the window is 800 x 600 times the scale in device pixels, the letters stand
    where the rules put them times the scale (50 units apart, on device pixels that places of the
    game's round to), and every letter is drawn at full density, its antialiased rim no wider
    than the reference letter's rendered at the scaled size, which a frame stretched from
    800 x 600 is not."""
    pace_checked = "pace at a scale" not in unchecked(driver.name)
    problems = []
    for scale in driver.scales:
        when = "at scale %s" % scale
        # Each scale's problems fail its game, which keeps its pictures, and the next is played.
        try:
            with driver.game("scale-%s" % str(scale).replace("/", "-"), scale=scale) as game:
                # Three letters or more, all well above the bottom edge.
                time.sleep(2.5)
                view = look(game, "scaled")
                log("%s: window %s x %s device pixels; letters %s, rims %s" % (
                    (when,) + view.size + (view.letters, [
                        "%s %d/%d" % (letter.ch, letter.rim, letter.reference_rim)
                        for letter in view.letters])))
                found = scale_problems(view, scale, pace_checked)
                check(not found, "\n".join(found))
        except Failure as error:
            problems.append("%s: %s" % (when, error))
    check(not problems, "\n".join(problems))
