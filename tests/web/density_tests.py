"""density_tests.py: the page on screens of every density and windows of every size: the
canvas's pixels are the screen's own (the device-pixel box the browser gives it), the program draws
the game at that density (letters where the rules put them times the scale, their edges as
sharp as the program's drawing, never a smaller frame stretched), and the game's place fits the
browser's window at 4 : 3 with nothing to scroll, following a zoom, another screen or a resize
from the next frames on. Each engine runs at its own density setting: Chromium's device scale
factor, Firefox's layout.css.devPixelsPerPx, WebKitGTK's GDK_SCALE.
"""

import time

from harness import (check, check_end, check_front_on_time, game_start, log, look_front,
                     read_front, test, wait_until, WINDOW_SIZE)
from phone_tests import LAYOUT, check_fits, wait_fits
from scenarios import BROWSERS, scale_problems

# Browser windows of a phone, a small laptop and a common laptop, in CSS pixels.
PHONE_WINDOW = (390, 844)
LAPTOP_WINDOWS = ((1024, 600), (1366, 657))
NARROWEST_MINIBROWSER = ("WebKitGTK's MiniBrowser will not make its window narrower than its "
                         "toolbar: its page is at least 447 CSS pixels wide")
# The viewport the density tests use: room for the whole 800 x 600 place and its margins.
ROOMY = (1000, 800)
WHOLE_SCALES_ONLY = "WebKitGTK's GDK_SCALE takes whole scales only: GTK has no fractional one"
NO_SETTING_BELOW_ONE = ("Firefox's WebDriver BiDi never answers browsingContext.setViewport in a "
                        "headless browser whose layout.css.devPixelsPerPx is below 1")


# The page's density and the size of the part of it seen.
SCREEN = "[devicePixelRatio, visualViewport.width, visualViewport.height]"

# The canvas's box in device pixels as the browser itself gives it, ResizeObserver's
# devicePixelContentBoxSize (observed here afresh, apart from the page's own observer; null
# where the engine gives none), the canvas's pixels, its CSS size and devicePixelRatio.
DEVICE_BOX = """new Promise(resolve => {
    const canvas = document.getElementById('canvas');
    const observer = new ResizeObserver(entries => {
        observer.disconnect();
        const sizes = entries[0].devicePixelContentBoxSize;
        const box = canvas.getBoundingClientRect();
        resolve({box: sizes && sizes.length > 0 ? [sizes[0].inlineSize, sizes[0].blockSize] :
                 null, pixels: [canvas.width, canvas.height], css: [box.width, box.height],
                 ratio: devicePixelRatio});
    });
    try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (error) {
        observer.observe(canvas);
    }
})"""

# Densities as screens and systems set them: below 1 (a page zoomed out), 1.1, Windows' 125,
# 150 and 175 %, the 2.625 and 2.75 of common Android phones, 3; and windows of a small, a
# laptop's and a large size, in CSS pixels, that give the game's place other sizes.
BELOW_ONE_RATIOS = (0.9,)
FRACTIONAL_RATIOS = (1.1, 1.25, 1.5, 1.75, 2.625, 2.75)
WHOLE_RATIOS = (3,)
BOX_WINDOWS = ((480, 700), (1024, 600), (1366, 900))


def check_backing_store(page, when):
    """The canvas has exactly the pixels of the box the browser gives it, in device pixels, as
    the browser itself measures the box: its device-pixel content box, or, in an engine that
    gives none (WebKit), the size of its screenshot of the canvas. Returns what was measured."""
    state = page.evaluate(DEVICE_BOX)
    if state["box"] is None:
        check(hasattr(page.engine, "element_pixels"), "%s: the engine gives no device-pixel "
              "content box and no screenshot of an element" % when)
        state["box"] = page.engine.element_pixels("#canvas")
    check(state["pixels"] == state["box"],
          "%s: the canvas has %s pixels for a box of %s device pixels (%s CSS pixels at "
          "devicePixelRatio %g): the browser resamples it" % (
              when, state["pixels"], state["box"], state["css"], state["ratio"]))
    return state


def wait_backing_store(page, when, timeout=2.0):
    """Waits until the canvas follows its box, as the next frames make it."""
    return wait_until(lambda: check_backing_store(page, when), timeout,
                      "%s: the canvas did not follow its box" % when)


def check_drawn_at_scale(page, scale, start, when):
    """One frame in the canvas's own pixels, read at the scale as a desktop's window at its scale
    is: the front letter where the clock puts it, and each letter drawn at full density on a
    device pixel that a place of the game's rounds to."""
    # The flashing front letter may be drawn too pale to read in one frame, and a grab of a
    # large canvas takes half a second on a loaded machine: a few grabs' time.
    view = look_front(page, "drawn", 3.0, own_pixels=True)
    check_front_on_time(view, start, when, scale)
    # The front letter alone is timed: after a slow first frame, as on a loaded machine, the
    # steps made up all at once bring the next letters in closer than a second's fall apart.
    problems = scale_problems(view, scale, pace_checked=False)
    check(not problems, "%s: %s" % (when, "\n".join(problems)))
    log("%s: the front letter on time; letters (rim/reference rim, thousandths of a pixel) %s" % (
        when, ", ".join("%s %d/%d" % (letter.ch, letter.rim, letter.reference_rim)
                        for letter in view.letters)))


def density_page(driver, name, scale):
    """A page whose browser starts at the density scale."""
    page = driver.page(name)
    page.engine.scale = scale
    return page


def check_density(driver, scale):
    """The page at the engine's own density scale in a window with room for the game."""
    with density_page(driver, "density_%g" % scale, scale) as page:
        page.engine.set_viewport(*ROOMY)
        page.open()
        start, _ = game_start(page)
        state = wait_backing_store(page, "at scale %g" % scale)
        check(state["ratio"] == scale, "the engine's density setting gave devicePixelRatio %g, "
              "not %g" % (state["ratio"], scale))
        check(state["css"] == list(WINDOW_SIZE),
              "the game's place is %s CSS pixels in a roomy window, not 800 x 600" % state["css"])
        log("at scale %g the canvas has %d x %d pixels for its %g x %g CSS pixels" % (
            scale, state["pixels"][0], state["pixels"][1], *state["css"]))
        for moment in (1.5, 4.2):
            time.sleep(max(0, start + moment - page.now()))
            check_drawn_at_scale(page, scale, start, "at scale %g, %.1f s in" % (scale, moment))
        page.check_quiet("at scale %g" % scale)


@test(runs_on=BROWSERS, timeout=90, alone=True)
def density_2(driver):
    """At 2 device pixels per CSS pixel (the engine's own setting): the canvas has 1600 x 1200
    pixels, and the game is drawn in them at twice its size, its letters as sharp as drawn."""
    check_density(driver, 2)


@test(runs_on=["chromium", "firefox"], timeout=90, left_out={"webkit": WHOLE_SCALES_ONLY},
      alone=True)
def density_fractional(driver):
    """At 1.5 device pixels per CSS pixel: the canvas has 1200 x 900 pixels, drawn at 1.5 times
    the game's size, its letters as sharp as drawn."""
    check_density(driver, 1.5)


@test(runs_on=BROWSERS, timeout=120, alone=True)
def density_resize(driver):
    """At 2 device pixels per CSS pixel (the engine's own setting), a running game whose window
    is resized (a laptop's, a small one) is drawn at the new size within the next frames, and goes
    on on time."""
    with density_page(driver, "density_resize", 2) as page:
        page.engine.set_viewport(*ROOMY)
        page.open()
        start, _ = game_start(page)
        for viewport in BOX_WINDOWS[1::-1]:
            page.engine.set_viewport(*viewport)
            when = "at 2 in %d x %d" % viewport
            # The page sees its new window at a frame of the browser's choosing, fits the
            # game's place to it, and the canvas follows its box.
            wait_until(lambda: page.evaluate(SCREEN) == [2, *viewport], 2.0,
                       "%s: the page did not see its new window" % when)
            wait_fits(page, when)
            state = wait_backing_store(page, when)
            check_front_on_time(read_front(page)[0], start, "after the resize %s" % when)
            log("%s: the canvas has %s pixels, the first letter on time" % (
                when, state["pixels"]))
        page.check_quiet("after the resizes")


def check_boxes(driver, ratios):
    """At each density (the engine's own setting, given as it starts) and in each of
    BOX_WINDOWS, the canvas's pixels are its device-pixel box, and the game runs. Each window
    has a game of its own: a slow engine at a high density (WebKit at 3) takes longer over the
    three windows than a game lasts, and a program that has ended resizes nothing."""
    for ratio in ratios:
        with density_page(driver, "density_boxes_%g" % ratio, ratio) as page:
            for width, height in BOX_WINDOWS:
                when = "at %g in %d x %d" % (ratio, width, height)
                page.engine.set_viewport(width, height)
                page.open()
                game_start(page)
                state = wait_backing_store(page, when)
                # Firefox makes a setting of 1.1 a devicePixelRatio of 1.0909: a device pixel
                # of a whole number of its layout units.
                check(abs(state["ratio"] / ratio - 1) < 0.01, "%s: devicePixelRatio is %g" % (
                    when, state["ratio"]))
                check(page.running(), "%s: the game ended" % when)
                log("%s: devicePixelRatio %g, the canvas has %s pixels, its box %s device "
                    "pixels (%s CSS)" % (when, state["ratio"], state["pixels"], state["box"],
                                         ["%.3f" % length for length in state["css"]]))
            page.check_quiet("at %g" % ratio)


@test(runs_on=["chromium"], timeout=60, left_out={"firefox": NO_SETTING_BELOW_ONE,
                                                  "webkit": WHOLE_SCALES_ONLY}, alone=True)
def density_boxes_below_one(driver):
    """At 0.9 device pixels per CSS pixel (a page zoomed out), in a small, a laptop's and a
    large window, the canvas has exactly the pixels of the box the browser gives it, as the
    browser measures the box."""
    check_boxes(driver, BELOW_ONE_RATIOS)


@test(runs_on=["chromium", "firefox"], timeout=300, left_out={"webkit": WHOLE_SCALES_ONLY},
      alone=True)
def density_boxes_fractional(driver):
    """At 1.1, 1.25, 1.5, 1.75, 2.625 and 2.75 device pixels per CSS pixel, in a small, a
    laptop's and a large window, the canvas has exactly the pixels of the box the browser gives
    it, as the browser measures the box: the browser never resamples the frame."""
    check_boxes(driver, FRACTIONAL_RATIOS)


@test(runs_on=BROWSERS, timeout=120, alone=True)
def density_boxes_whole(driver):
    """At 3 device pixels per CSS pixel, in a small, a laptop's and a large window, the canvas
    has exactly the pixels of the box the browser gives it, as the browser measures it."""
    check_boxes(driver, WHOLE_RATIOS)


def play_in_windows(driver, name, windows):
    """In each browser window (width, height in CSS pixels) the game's place fits at 4 : 3 with
    nothing to scroll, its canvas has a pixel for each device pixel, and a whole game plays to
    its end."""
    with driver.page(name) as page:
        for width, height in windows:
            page.engine.set_viewport(width, height)
            page.open()
            when = "in %d x %d" % (width, height)
            check_fits(page, when)
            # Without a scroll bar, the whole window is seen.
            layout = page.evaluate(LAYOUT)
            check(layout["seen"][2:] == [width, height],
                  "%s: the page sees %s" % (when, layout["seen"]))
            wait_backing_store(page, when)
            start, _ = game_start(page)
            check_end(page, start, when)


@test(runs_on=BROWSERS, timeout=120)
def window_sizes(driver):
    """In browser windows of 1024 x 600 and 1366 x 657 CSS pixels (laptops) the game's place fits
    at 4 : 3 with nothing to scroll, its canvas has a pixel for each device pixel, and a whole
    game plays to its end."""
    play_in_windows(driver, "window_sizes", LAPTOP_WINDOWS)


@test(runs_on=["chromium", "firefox"], timeout=90, left_out={"webkit": NARROWEST_MINIBROWSER})
def narrow_window(driver):
    """In a browser window of 390 x 844 CSS pixels, a phone's, the game's place shrinks to fit
    its width at 4 : 3 with nothing to scroll, and a whole game plays to its end."""
    play_in_windows(driver, "narrow_window", [PHONE_WINDOW])
