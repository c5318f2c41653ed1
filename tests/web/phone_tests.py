"""phone_tests.py: the page on phones and tablets, as their players use it: a tap opens the
on-screen keyboard (a text field takes the focus), what that keyboard types (text with no key
codes, compositions) plays the game one key press per letter, and the game's place fits the
part of the page that is seen, at 4 : 3, as the keyboard opens and the phone is turned. Chromium
emulates the phone through the DevTools protocol (device metrics, touch, text insertion, input
method compositions); Firefox and WebKit are driven as far as their WebDriver reaches: the
field's own input events, sent by the page's script.
"""

import time

from harness import (FALL_STEP, LAST_FULL_ROW, Failure, check, check_end, game_start, log,
                     play_letter, read_front, test, wait_until, wrong_letter)
from scenarios import BROWSERS

# A phone in portrait: 390 x 844 CSS pixels at 3 device pixels each.
PHONE = (390, 844, 3)
# The viewports the game must fit, with what a player does to get each: width, height.
VIEWPORTS = (("portrait", 390, 844), ("portrait, keyboard open", 390, 400),
             ("landscape", 844, 390), ("landscape, keyboard open", 844, 200))
# The page's margin around the game, in CSS pixels, and the game's largest place.
MARGIN = 16
LARGEST = (800, 600)
NO_TOUCH = ("WebDriver has no device emulation nor touch in %s: the phone's viewport, taps and "
            "text insertion are Chromium's DevTools protocol")

# Added before the page's scripts: every key-down of a letter's key that reaches the window,
# where SDL reads the keyboard, in order (the first listener there, so it sees them all).
KEY_DOWNS = """(() => {
    window.keyfallTestKeyDowns = [];
    window.addEventListener('keydown', event => {
        if (/^Key[A-Z]$/.test(event.code) && !event.repeat) {
            window.keyfallTestKeyDowns.push(event.code.slice(3));
        }
    }, true);
})();"""

# The focused element and what an on-screen keyboard makes of it.
FOCUSED = """(() => {
    const element = document.activeElement;
    if (!element || element === document.body) {
        return null;
    }
    const text = element.tagName === 'TEXTAREA' || (element.tagName === 'INPUT' &&
        ['text', 'search', 'email', 'url', 'tel', 'password'].includes(element.type));
    return {id: element.id, editable: text || element.isContentEditable,
            value: 'value' in element ? element.value : null,
            autocorrect: element.getAttribute('autocorrect'),
            autocapitalize: element.getAttribute('autocapitalize'),
            autocomplete: element.getAttribute('autocomplete'),
            spellcheck: element.spellcheck};
})()"""

# Where the game's place and its canvas are, the part of the page seen, and what could scroll.
LAYOUT = """(() => {
    const box = element => {
        const rect = document.getElementById(element).getBoundingClientRect();
        return [rect.left, rect.top, rect.width, rect.height];
    };
    const seen = window.visualViewport;
    const page = document.documentElement;
    return {game: box('game'), canvas: box('canvas'),
            seen: [seen.offsetLeft, seen.offsetTop, seen.width, seen.height],
            scroll: [page.scrollWidth, page.scrollHeight, page.clientWidth, page.clientHeight,
                     window.scrollX, window.scrollY]};
})()"""


def typed_text(names, caps_lock):
    """The text an on-screen keyboard types for the harness's key names; Caps Lock types
    capitals until pressed again. Returns the text and Caps Lock's state after."""
    text = ""
    for name in names:
        if name == "Caps_Lock":
            caps_lock = not caps_lock
        elif name.startswith("shift+"):
            text += name[len("shift+"):].upper()
        else:
            text += name.upper() if caps_lock else name
    return text, caps_lock


def on_screen_keyboard(engine, deliver):
    """A typist (browser.Page.typist) typing each name's text with deliver(text), one call for
    each key name, as an on-screen keyboard sends a letter at a time."""
    state = {"caps_lock": False}

    def typist(*names):
        for name in names:
            text, state["caps_lock"] = typed_text([name], state["caps_lock"])
            if text:
                deliver(text)
            time.sleep(0.04)
    return typist


def inserting(engine):
    """Chromium's text insertion: no key event, the text's input events only."""
    return on_screen_keyboard(engine, engine.insert_text)


def composing(engine):
    """A keyboard that composes words: each letter grows the composition, which is committed
    as a word of two letters (play_one's wrong letter and right one): the right letter must
    count as it joins the composition, and the commit not again."""
    word = {"text": ""}

    def deliver(text):
        word["text"] += text
        engine.compose(word["text"])
        if len(word["text"]) == 2:
            engine.insert_text(word["text"])
            word["text"] = ""
    return on_screen_keyboard(engine, deliver)


def by_input_events(page):
    """What WebDriver reaches in every engine: the field's text set and its input event sent by
    the page's script, as a keyboard's text arrives."""
    def deliver(text):
        page.evaluate("""(() => {
            const field = document.activeElement;
            field.value += %r;
            field.dispatchEvent(new InputEvent('input', {inputType: 'insertText', data: %r,
                                                        bubbles: true}));
        })()""" % (text, text))
    return on_screen_keyboard(page.engine, deliver)


def as_phone(page, viewport=PHONE):
    """Makes the page's browser an emulated phone, with the window's letter key-downs counted,
    before the page is opened."""
    page.add_start_script(KEY_DOWNS)
    page.engine.emulate_phone(*viewport)
    return page


def capitals(typist):
    """The typist typing each letter as a capital, as with Shift on an on-screen keyboard."""
    return lambda *names: typist(*["shift+" + name for name in names])


def check_tap_opens_keyboard(page, when):
    """A tap on the game gives the focus to a text field that corrects, capitalises, completes
    and checks nothing; returns the field's id."""
    page.evaluate("document.activeElement && document.activeElement.blur()")
    game = page.evaluate(LAYOUT)["game"]
    page.engine.tap(game[0] + game[2] / 2, game[1] + game[3] / 2)
    focused = page.evaluate(FOCUSED)
    check(focused is not None and focused["editable"],
          "%s: a tap on the game gave the focus to %s, not a text field: no on-screen keyboard "
          "opens" % (when, focused))
    check(focused["autocorrect"] == "off" and focused["autocapitalize"] == "off" and
          focused["autocomplete"] == "off" and focused["spellcheck"] is False,
          "%s: the field may correct or complete what is typed: %s" % (when, focused))
    return focused["id"]


def check_fits(page, when):
    """The game's place, and the canvas on it, lie within the part of the page seen, at 4 : 3,
    as large as that and the page's margins allow (800 x 600 at most), with nothing to
    scroll."""
    layout = page.evaluate(LAYOUT)
    left, top, width, height = layout["game"]
    seen_left, seen_top, seen_width, seen_height = layout["seen"]
    best = min(LARGEST[0], seen_width - 2 * MARGIN, (seen_height - 2 * MARGIN) * 4 / 3)
    check(left >= seen_left and top >= seen_top and left + width <= seen_left + seen_width and
          top + height <= seen_top + seen_height,
          "%s: the game %s is not within the part of the page seen %s; the page's size, "
          "its window's and its scroll are %s" % (
              when, layout["game"], layout["seen"], layout["scroll"]))
    check(width * 3 == height * 4 and best - 4 < width <= best,
          "%s: the game is %g x %g, not the largest 4 : 3 place of at most %g wide" % (
              when, width, height, best))
    check(layout["canvas"] == layout["game"],
          "%s: the canvas %s does not fill the game's place %s" % (
              when, layout["canvas"], layout["game"]))
    scroll_width, scroll_height, client_width, client_height, _, _ = layout["scroll"]
    check(scroll_width <= client_width and scroll_height <= client_height,
          "%s: the page scrolls: %s" % (when, layout["scroll"]))
    log("%s: the game is %g x %g CSS pixels at (%g, %g) in the %g x %g seen" % (
        when, width, height, left, top, seen_width, seen_height))


def wait_fits(page, when, timeout=2.0):
    """After a change of the viewport, the game's place fits it (check_fits) once the page has
    followed: the browser tells the page of the change at a frame of its own choosing."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            check_fits(page, when)
            return
        except Failure:
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.05)


def play_one(page, typist, label):
    """A wrong letter, then the front letter, typed by typist: the wrong one leaves the front
    letter, the right one clears it alone; nothing is left in the field."""
    page.typist = typist
    view, front = read_front(page)
    wrong = wrong_letter(view, front).lower()
    play_letter(page, view, front, [front.ch.lower()], [wrong])
    focused = page.evaluate(FOCUSED)
    check(focused is not None and focused["value"] == "",
          "%s: the field holds %r after typing" % (label, focused and focused["value"]))
    log("%s: %s typed after %s cleared front %s" % (label, front.ch, wrong.upper(), front))


def phone_start(page):
    """Opens the page on the phone and waits for the game; returns its start."""
    page.open()
    wait_until(lambda: page.evaluate(FOCUSED) is not None, 10, "nothing took the focus")
    start, _ = game_start(page)
    return start


@test(runs_on=["chromium"], timeout=90, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_typing(driver):
    """On a phone: the field has the focus once loaded, and a tap on the game gives it back;
    letters typed as on-screen keyboards type them (text with no key codes, a capital, a
    growing composition) clear the front letter once, and a wrong letter does not; the field
    stays empty."""
    with driver.page("phone_typing") as page:
        as_phone(page)
        phone_start(page)
        field = check_tap_opens_keyboard(page, "in play")
        check(field != "canvas", "the canvas took the keyboard")
        play_one(page, inserting(page.engine), "inserted text")
        play_one(page, capitals(inserting(page.engine)), "inserted capitals")
        play_one(page, composing(page.engine), "composition")
        page.check_quiet("after typing")


# Each way a letter reaches the page, as (label, engine calls for the letter): the window must
# see exactly one key-down of the letter's key, and the field end empty. A hardware keyboard's
# key (which also types text), a key whose text comes from the input method (Chrome on Android
# with some keyboards, iPadOS), text alone, a composition committed, and a digit (no key-down).
KEY_WAYS = (
    ("a key that types", 1, lambda engine, letter: (
        engine.key_event(letter, "keyDown"), engine.key_event(letter, "keyUp"))),
    ("a key and its text apart", 1, lambda engine, letter: (
        engine.key_event(letter, "rawKeyDown"), engine.insert_text(letter),
        engine.key_event(letter, "keyUp"))),
    ("text alone", 1, lambda engine, letter: engine.insert_text(letter)),
    ("a capital as text", 1, lambda engine, letter: engine.insert_text(letter.upper())),
    ("a composition committed", 1, lambda engine, letter: (
        engine.compose(letter), engine.insert_text(letter))),
    ("a digit as text", 0, lambda engine, letter: engine.insert_text("7")),
)


@test(runs_on=["chromium"], timeout=60, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_counts_once(driver):
    """Each way a keyboard delivers a letter (its key event, its text, both, a composition)
    reaches the program as exactly one key-down of the letter's key at the window, where SDL
    reads keys, and leaves nothing in the field."""
    with driver.page("phone_counts_once") as page:
        as_phone(page)
        phone_start(page)
        check_tap_opens_keyboard(page, "in play")
        for label, count, send in KEY_WAYS:
            page.evaluate("window.keyfallTestKeyDowns.length = 0")
            send(page.engine, "q")
            time.sleep(0.1)
            downs = page.evaluate("window.keyfallTestKeyDowns")
            focused = page.evaluate(FOCUSED)
            check(downs == ["Q"] * count,
                  "%s: the window saw the key-downs %s, not %d of Q" % (label, downs, count))
            check(focused["value"] == "", "%s: the field holds %r" % (label, focused["value"]))
            log("%s: %d key-down of Q, the field empty" % (label, count))
        page.check_quiet("after typing")


@test(runs_on=["chromium"], timeout=90, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_fits(driver):
    """The game's place fits each phone viewport (portrait, landscape, each with the keyboard
    open) at 4 : 3, with nothing to scroll, and follows the viewport while the game runs: the
    letters go on falling as the clock says."""
    with driver.page("phone_fits") as page:
        as_phone(page)
        start = phone_start(page)
        for when, width, height in VIEWPORTS:
            page.engine.emulate_phone(width, height, PHONE[2])
            wait_fits(page, when)
            check(page.running(), "%s: the game ended" % when)
        view, front = read_front(page)
        steps = (view.time - start) / FALL_STEP
        check(abs(front.y - steps) <= 8 or front.y > LAST_FULL_ROW,
              "after the turns the first letter is at %d, not %.0f" % (front.y, steps))
        page.check_quiet("after the turns")


@test(runs_on=["chromium"], timeout=90, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_new_game(driver):
    """On a phone a whole game ends with the offer of a new game, shown in the game's place,
    and a tap on it starts one: the page loads again, with the field given the focus."""
    with driver.page("phone_new_game") as page:
        as_phone(page)
        start = phone_start(page)
        check_end(page, start, "on the phone")
        check_fits(page, "at the end")
        button = page.evaluate("""(() => {
            const rect = document.getElementById('again').getBoundingClientRect();
            return [rect.left + rect.width / 2, rect.top + rect.height / 2];
        })()""")
        loaded = page.engine.loads()
        page.engine.tap(*button)
        page.engine.wait_load(loaded)
        wait_until(lambda: page.evaluate(FOCUSED) is not None, 10, "nothing took the focus")
        state = page.state()
        check(state["offer"] is None, "after the tap the page shows %s" % state)
        _, view = game_start(page)
        check(view.front().y < 100, "the new game did not start afresh: %s" % view.describe())
        check_tap_opens_keyboard(page, "in the new game")
        page.check_quiet("after a new game")
        log("a tap on the offer started a new game")


@test(runs_on=BROWSERS, timeout=60)
def field_input(driver):
    """The page's text field, given the focus and sent the input events an on-screen keyboard's
    text makes, plays as keys do: a wrong letter leaves the front letter, the right one (small
    or capital) clears it, once, and the field stays empty. On a desktop the canvas keeps the
    keyboard: the field takes it only when given."""
    with driver.game("field_input") as page:
        page.evaluate("document.getElementById('keys').focus()")
        focused = page.evaluate(FOCUSED)
        check(focused is not None and focused["editable"],
              "the page has no text field to type into: %s has the focus" % focused)
        typist = by_input_events(page)
        play_one(page, typist, "input events")
        play_one(page, capitals(typist), "input events, capitals")
        page.check_quiet("after typing")
