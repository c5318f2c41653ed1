"""phone_tests.py: the page on phones and tablets, as their players use it: the game waits for
a tap, which opens the on-screen keyboard (a text field takes the focus) and starts it, as the
offer's tap starts the next game in the same page, what that keyboard types (text with no key
codes, compositions) plays the game one key press per letter, and the game's place fits the
part of the page that is seen, at 4 : 3, as the keyboard opens and the phone is turned. Chromium
emulates the phone through the DevTools protocol (device metrics, touch, text insertion, input
method compositions); Firefox and WebKit are driven as far as their WebDriver reaches: the
field's own input events, sent by the page's script.
"""

import json
import os
import re
import time

from harness import (FALL_STEP, POSITION_TOLERANCE, check, check_end, check_front_on_time,
                     expected_y, game_start, log, look, play_letter, read_front, seen, test,
                     wait_until, wrong_letter)
from scenarios import BROWSERS

# A phone in portrait: 390 x 844 CSS pixels at 3 device pixels each.
PHONE = (390, 844, 3)
# The viewports the game must fit, with what a player does to get each: width, height.
VIEWPORTS = (("portrait", 390, 844), ("portrait, keyboard open", 390, 400),
             ("landscape", 844, 390), ("landscape, keyboard open", 844, 200))
# The most room, in CSS pixels, on either side of a game's place that fills the part of the page
# seen across or down: its margin of 16 (docs/web.md), and less than the 4 pixels that a width in
# whole multiples of 4 leaves over. The game's largest place.
ROOM_BESIDE = 20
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

# Added before the page's scripts: for each click, as a tap makes one, its button and the
# element that has the focus once the page has handled it (a listener on the window, the last
# the click reaches): a browser opens the on-screen keyboard only for a focus given then.
TAPS = """(() => {
    window.keyfallTestTaps = [];
    window.addEventListener('click', event => {
        const focused = document.activeElement;
        window.keyfallTestTaps.push({on: event.target.id, focused: focused ? focused.id : null});
    });
})();"""

# The invitation to tap, where it is and how it looks, the game's place, and what the canvas
# holds: the pixels anything has drawn on it.
INVITATION = """(() => {
    const box = element => {
        const rect = element.getBoundingClientRect();
        return [rect.left, rect.top, rect.width, rect.height];
    };
    const play = document.getElementById('play');
    if (!play) {
        return null;
    }
    const canvas = document.getElementById('canvas');
    const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
    copy.drawImage(canvas, 0, 0);
    const rgba = copy.getImageData(0, 0, canvas.width, canvas.height).data;
    let drawn = 0;
    for (let i = 3; i < rgba.length; i += 4) {
        drawn += rgba[i] !== 0;
    }
    return {text: play.textContent, shown: play.getClientRects().length > 0, box: box(play),
            game: box(document.getElementById('game')),
            background: getComputedStyle(play).backgroundColor,
            at: document.elementFromPoint(box(play)[0] + box(play)[2] / 2,
                                          box(play)[1] + box(play)[3] / 2).id,
            drawn: drawn, presented: window.keyfallTestPresents.last};
})()"""
# The smallest target a thumb hits, in CSS pixels, across and down.
THUMB = 44

# The focused element and what an on-screen keyboard makes of it.
FOCUSED = """(() => {
    const element = document.activeElement;
    if (!element || element === document.body) {
        return null;
    }
    const text = element.tagName === 'TEXTAREA' || (element.tagName === 'INPUT' &&
        ['text', 'search', 'email', 'url', 'tel', 'password'].includes(element.type));
    return {id: element.id, editable: text || element.isContentEditable,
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


def phone_page(driver, name):
    """A page whose browser starts at the phone's density, as its screen has it (Chromium's
    device scale factor), not yet opened."""
    page = driver.page(name)
    page.engine.scale = PHONE[2]
    return page


def as_phone(page):
    """Makes the page's browser an emulated phone, with the window's letter key-downs counted,
    before the page is opened."""
    page.add_start_script(KEY_DOWNS)
    page.add_start_script(TAPS)
    page.engine.emulate_phone(*PHONE[:2])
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
    with nothing to scroll, as large as that allows: 800 x 600, or else reaching across or down
    the part seen but for the page's margin on both sides (ROOM_BESIDE, measured on the page).
    Returns the layout measured."""
    layout = page.evaluate(LAYOUT)
    left, top, width, height = layout["game"]
    seen_left, seen_top, seen_width, seen_height = layout["seen"]
    check(left >= seen_left and top >= seen_top and left + width <= seen_left + seen_width and
          top + height <= seen_top + seen_height,
          "%s: the game %s is not within the part of the page seen %s; the page's size, "
          "its window's and its scroll are %s" % (
              when, layout["game"], layout["seen"], layout["scroll"]))
    across = (left - seen_left, seen_left + seen_width - left - width)
    down = (top - seen_top, seen_top + seen_height - top - height)
    fills = max(across) <= ROOM_BESIDE or max(down) <= ROOM_BESIDE
    check(width * 3 == height * 4 and ([width, height] == list(LARGEST) or fills),
          "%s: the game is %g x %g, not 4 : 3 or not as large as the %g x %g seen allows "
          "(room across %s, down %s)" % (
              when, width, height, seen_width, seen_height, across, down))
    check(layout["canvas"] == layout["game"],
          "%s: the canvas %s does not fill the game's place %s" % (
              when, layout["canvas"], layout["game"]))
    scroll_width, scroll_height, client_width, client_height, _, _ = layout["scroll"]
    check(scroll_width <= client_width and scroll_height <= client_height,
          "%s: the page scrolls: %s" % (when, layout["scroll"]))
    log("%s: the game is %g x %g CSS pixels at (%g, %g) in the %g x %g seen" % (
        when, width, height, left, top, seen_width, seen_height))
    return layout


def wait_fits(page, when, timeout=2.0):
    """After a change of the viewport, the game's place fits it (check_fits) once the page has
    followed: the browser tells the page of the change at a frame of its own choosing."""
    wait_until(lambda: check_fits(page, when), timeout,
               "%s: the game's place did not fit the viewport" % when)


def play_one(page, typist, label):
    """A wrong letter, then the front letter, typed by typist: the wrong one leaves the front
    letter, the right one clears it alone."""
    page.typist = typist
    view, front = read_front(page)
    wrong = wrong_letter(view, front).lower()
    play_letter(page, view, front, [front.ch.lower()], [wrong])
    log("%s: %s typed after %s cleared front %s" % (label, front.ch, wrong.upper(), front))


def tap_button(page, name, when):
    """Taps the middle of the page's button with the id name, as a player does: the tap's
    click must leave the focus on the text field, so that the on-screen keyboard opens."""
    button = page.evaluate("document.getElementById(%r).getBoundingClientRect().toJSON()" % name)
    page.evaluate("window.keyfallTestTaps.length = 0")
    page.engine.tap(button["x"] + button["width"] / 2, button["y"] + button["height"] / 2)
    taps = wait_until(lambda: page.evaluate("window.keyfallTestTaps"), 5,
                      "%s: the tap on %s made no click" % (when, name))
    check(taps == [{"on": name, "focused": "keys"}],
          "%s: the tap on %s left the focus on %s, not on the text field: %s" % (
              when, name, taps[0]["focused"], taps))


def phone_start(page):
    """Opens the page on the phone and starts the game with a tap on the invitation; returns
    the game's start."""
    page.open()
    wait_until(lambda: (page.evaluate(INVITATION) or {}).get("shown"), 10,
               "no invitation to tap")
    tap_button(page, "play", "the first game")
    start, _ = game_start(page)
    return start


@test(runs_on=["chromium"], timeout=90, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_typing(driver):
    """On a phone: the tap that starts the game gives the field the focus, and a tap on the
    game gives it back; letters typed as on-screen keyboards type them (text with no key codes,
    a capital, a growing composition) clear the front letter once, and a wrong letter does
    not."""
    with phone_page(driver, "phone_typing") as page:
        as_phone(page)
        phone_start(page)
        field = check_tap_opens_keyboard(page, "in play")
        check(field != "canvas", "the canvas took the keyboard")
        play_one(page, inserting(page.engine), "inserted text")
        play_one(page, capitals(inserting(page.engine)), "inserted capitals")
        play_one(page, composing(page.engine), "composition")
        page.check_quiet("after typing")


# Each way a letter reaches the page, as (label, engine calls for the letter): the window must
# see exactly one key-down of the letter's key. A hardware keyboard's key (which also types
# text), a key whose text comes from the input method (Chrome on Android with some keyboards,
# iPadOS), text alone, a composition committed, and a digit (no key-down).
KEY_WAYS = (
    ("a key that types", 1, lambda engine, letter: (
        engine.letter_event("keyDown", letter), engine.letter_event("keyUp", letter))),
    ("a key and its text apart", 1, lambda engine, letter: (
        engine.letter_event("rawKeyDown", letter), engine.insert_text(letter),
        engine.letter_event("keyUp", letter))),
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
    reads keys."""
    with phone_page(driver, "phone_counts_once") as page:
        as_phone(page)
        phone_start(page)
        check_tap_opens_keyboard(page, "in play")
        for label, count, send in KEY_WAYS:
            page.evaluate("window.keyfallTestKeyDowns.length = 0")
            send(page.engine, "q")
            time.sleep(0.1)
            downs = page.evaluate("window.keyfallTestKeyDowns")
            check(downs == ["Q"] * count,
                  "%s: the window saw the key-downs %s, not %d of Q" % (label, downs, count))
            log("%s: %d key-down of Q" % (label, count))
        page.check_quiet("after typing")


def front_two(page):
    """A picture whose two oldest letters can be read and differ; returns the picture and
    them, front first. A front letter that the next one repeats, or whose next one cannot be
    read (drawn pale in this picture, or read as two letters at once, as O and Q), is typed
    away first: a later letter must never stand in for the next one."""
    def two():
        view = look(page, "two")
        letters = sorted(view.letters, key=lambda letter: -letter.bottom)
        if len(letters) < 2 or not letters[0].readable():
            return None
        if not letters[1].readable() or letters[0].ch == letters[1].ch:
            page.key(letters[0].ch.lower())
            time.sleep(0.3)
            return None
        return view, letters
    return wait_until(two, 6, "two different letters at the front could not be read")


def check_cleared(page, view, letters, cleared, label):
    """The first cleared letters of those read in view are gone, and the next one, if it was
    read, stays."""
    gone, kept = letters[:cleared], letters[cleared:cleared + 1]

    def all_gone():
        last = look(page, "cleared")
        return not any(last.anything_near(letter.x, expected_y(letter, view.time, last.time))
                       for letter in gone)
    wait_until(lambda: all_gone() and all_gone(), 3.0,
               "%s: %s not all cleared" % (label, [letter.ch for letter in gone]))
    for letter in kept:
        check(seen(page, letter, view.time),
              "%s: %s was cleared too: %s" % (label, letter, look(page, "kept").describe()))


@test(runs_on=["chromium"], timeout=90, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_fits(driver):
    """The game's place fits each phone viewport (portrait, landscape, each with the keyboard
    open) at 4 : 3, with nothing to scroll, and follows the viewport while the game runs: the
    letters go on falling as the clock says."""
    with phone_page(driver, "phone_fits") as page:
        as_phone(page)
        start = phone_start(page)
        for when, width, height in VIEWPORTS:
            page.engine.emulate_phone(width, height)
            wait_fits(page, when)
            check(page.running(), "%s: the game ended" % when)
        check_front_on_time(read_front(page)[0], start, "after the turns")
        page.check_quiet("after the turns")


@test(runs_on=["chromium"], timeout=60, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_tap_to_play(driver):
    """On a phone the page opens with an invitation in words in the game's white place, a
    target for a thumb, and nothing falls: the canvas stays undrawn. The tap on it gives the
    text field the focus within the tap and starts the game then, not at the page's load."""
    with phone_page(driver, "phone_tap_to_play") as page:
        as_phone(page)
        page.open()
        time.sleep(2)
        shown = page.evaluate(INVITATION)
        check(shown is not None, "the page has no invitation to tap")
        left, top, width, height = shown["box"]
        check(shown["shown"] and shown["text"] == "Tap to play" and shown["at"] == "play" and
              width >= THUMB and height >= THUMB and shown["box"] == shown["game"] and
              shown["background"] == "rgb(255, 255, 255)",
              "the page does not invite a tap in the game's white place with a target of at "
              "least %d x %d CSS pixels: %s" % (THUMB, THUMB, shown))
        check(shown["drawn"] == 0 and shown["presented"] is None,
              "before the tap the program drew: %d pixels of the canvas, a frame presented at "
              "%s ms" % (shown["drawn"], shown["presented"]))
        check(page.evaluate(FOCUSED) is None or page.evaluate(FOCUSED)["id"] != "keys",
              "the text field took the focus before the tap")
        tapped = page.now()
        tap_button(page, "play", "the invitation")
        start, _ = game_start(page)
        check(start >= tapped - FALL_STEP * POSITION_TOLERANCE,
              "the game started at %.2f s, before the tap at %.2f s" % (start, tapped))
        check(page.state()["visible"] == [], "the page shows more than the game after the "
              "tap: %s" % page.state()["visible"])
        page.check_quiet("after the tap")
        log("the invitation (%g x %g CSS pixels) waited; the tap at %.2f s started the game at "
            "%.2f s with the field focused" % (width, height, tapped, start))


@test(runs_on=["chromium"], timeout=90, left_out={
    "firefox": NO_TOUCH % "Firefox", "webkit": NO_TOUCH % "WebKitGTK"})
def phone_new_game(driver):
    """On a phone a whole game ends with the offer of a new game, shown in the game's place, and
    a tap on it starts the next game in the same page, the text field given the focus within
    that tap, where a letter typed clears the front letter once."""
    with phone_page(driver, "phone_new_game") as page:
        as_phone(page)
        start = phone_start(page)
        page.evaluate("window.keyfallTestSamePage = true")
        ended = check_end(page, start, "on the phone")
        check_fits(page, "at the end")
        tap_button(page, "again", "the offer")
        check(page.evaluate("window.keyfallTestSamePage") is True, "the page was loaded again")
        state = page.state()
        check(state["offer"] is None, "after the tap the page shows %s" % state)
        start, view = game_start(page)
        check(start > ended and view.front().y < 100,
              "the new game did not start afresh after the last one's end at %.2f s: it "
              "started at %.2f s, %s" % (ended, start, view.describe()))
        play_one(page, inserting(page.engine), "the next game")
        page.check_quiet("after a new game")
        log("a tap on the offer started the next game in the same page")


@test(runs_on=BROWSERS, timeout=60)
def field_input(driver):
    """The page's text field, given the focus and sent the input events an on-screen keyboard's
    text makes, plays as keys do: a wrong letter leaves the front letter, the right one (small
    or capital) clears it, once. On a desktop the canvas keeps the keyboard: the field takes it
    only when given."""
    with driver.game("field_input") as page:
        page.evaluate("document.getElementById('keys').focus()")
        focused = page.evaluate(FOCUSED)
        check(focused is not None and focused["editable"],
              "the page has no text field to type into: %s has the focus" % focused)
        typist = by_input_events(page)
        play_one(page, typist, "input events")
        play_one(page, capitals(typist), "input events, capitals")
        page.check_quiet("after typing")


# What real keyboards send to the field, each row as its report recorded it, with its sources
# (keyboard_logs.json, which Node's test of the page's rule reads too), and the script that
# plays a row's events into a field (keyboard_replay.js, which that test also runs).
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "keyboard_logs.json"), encoding="utf-8") as logs_file:
    KEYBOARD_LOGS = json.load(logs_file)["rows"]
with open(os.path.join(HERE, "keyboard_replay.js"), encoding="utf-8") as replay_file:
    REPLAY_SCRIPT = replay_file.read()

# Plays STEPS into the page's field with events the script makes, as a keyboard's would reach
# the page's listeners (the composition's place kept in the page from one call to the next);
# returns the field's text after.
REPLAY_IN_PAGE = """(() => {
    REPLAY_SCRIPT
    const field = document.getElementById('keys');
    window.keyfallTestReplay = window.keyfallTestReplay || {composition: null};
    const fire = (kind, type, properties) => {
        if (kind === 'key') {
            const event = new KeyboardEvent(type, {
                key: properties.key, code: properties.code, repeat: properties.repeat,
                isComposing: properties.isComposing, bubbles: true, cancelable: true});
            Object.defineProperty(event, 'keyCode', {value: properties.keyCode});
            Object.defineProperty(event, 'which', {value: properties.keyCode});
            field.dispatchEvent(event);
        } else if (kind === 'composition') {
            field.dispatchEvent(new CompositionEvent(type, {data: properties.data,
                                                            bubbles: true}));
        } else if (kind === 'input') {
            field.dispatchEvent(new InputEvent(type, {
                inputType: properties.inputType, data: properties.data,
                isComposing: properties.isComposing, bubbles: true,
                cancelable: type === 'beforeinput'}));
        } else {
            field.blur();
            field.focus();
        }
    };
    return replayKeyboard(field, STEPS, fire, window.keyfallTestReplay);
})()"""

# The text the row's keyboard leaves in a field that nothing else changes: the row played into
# a model of a field, with no events.
REPLAY_MODEL = """(() => {
    REPLAY_SCRIPT
    const field = {value: BEFORE, selectionStart: BEFORE.length, selectionEnd: BEFORE.length,
                   setSelectionRange(start, end) {
                       this.selectionStart = start;
                       this.selectionEnd = end;
                   }};
    return replayKeyboard(field, STEPS, () => {}, {composition: null});
})()"""

# Letters to play the row's own letters besides the front and the next one: rare in words, so
# that one on the screen is rarely passed over.
SPARE_LETTERS = "zqxjvkwybpgmfcludhsnrtoiea"


def replay_script(template, steps, before=""):
    return (template.replace("REPLAY_SCRIPT", REPLAY_SCRIPT)
            .replace("STEPS", json.dumps(steps)).replace("BEFORE", json.dumps(before)))


def by_script(page, steps):
    """The engines whose WebDriver sends no key of an input method and no composition (Firefox,
    WebKit): every event made by the page's script."""
    if steps:
        page.evaluate(replay_script(REPLAY_IN_PAGE, steps))


def by_devtools(page, steps):
    """Chromium: the key events as the system hands them to the browser (Input.dispatchKeyEvent,
    trusted, with their code, keyCode 229 and autoRepeat), the rest made by the page's script
    (the protocol cannot end a composition, nor send a second one's commit after its end, nor
    text that takes over the field's)."""
    made = []
    for step in steps:
        if step.get("event") not in ("keydown", "keyup"):
            made.append(step)
            continue
        by_script(page, made)
        made = []
        page.engine.key_event("rawKeyDown" if step["event"] == "keydown" else "keyUp",
                              step["key"], step["code"], step["keyCode"],
                              repeat=step.get("repeat", False))
    by_script(page, made)


# Each engine's way to send a row's events.
ENCODERS = {"chromium": by_devtools, "firefox": by_script, "webkit": by_script}


def row_letters(row):
    """Every letter the row's events and text name, in a first-seen order."""
    text = row.get("before", "") + row["presses"]
    for step in row["steps"]:
        for name in ("data", "inserts"):
            text += step.get(name) or ""
        # A key's name is the letter it types, or a word that names a key (Process, Backspace).
        text += step["key"] if len(step.get("key", "")) == 1 else ""
        found = re.fullmatch(r"Key([A-Z])", step.get("code") or "")
        text += found.group(1) if found else ""
    return list(dict.fromkeys(letter.lower() for letter in text if letter.isalpha()))


def cast(row, front, following, on_screen):
    """The row with its front and next letters played by the game's front letter and the one
    after it, and its other letters by letters on none of the screen's: its steps, the field's
    text before, and the presses the window must see, in capitals."""
    spare = iter(letter for letter in SPARE_LETTERS
                 if letter not in on_screen | {front, following})
    roles = {row["front"]: front}
    if "next" in row:
        roles[row["next"]] = following
    for letter in row_letters(row):
        if letter not in roles:
            roles[letter] = next(spare)

    def played(text):
        if not isinstance(text, str):
            return text
        return "".join(roles.get(ch.lower(), ch) if ch.islower() else
                       roles.get(ch.lower(), ch.lower()).upper() for ch in text)
    steps = []
    for step in row["steps"]:
        step = dict(step)
        for name in ("data", "inserts"):
            if name in step:
                step[name] = played(step[name])
        if len(step.get("key", "")) == 1:
            step["key"] = played(step["key"])
        found = re.fullmatch(r"Key([A-Z])", step.get("code") or "")
        if found:
            letter = roles[found.group(1).lower()].upper()
            step["code"] = "Key" + letter
            step["keyCode"] = step["keyCode"] if step["keyCode"] == 229 else ord(letter)
        steps.append(step)
    return steps, played(row.get("before", "")), played(row["presses"]).upper()


def cleared_by(presses, front, following):
    """How many of the two front letters the presses clear, as the game clears letters: the
    front one by its key, then the next one, now in front, by its own."""
    waiting = [front.upper(), following.upper()]
    for letter in presses:
        if waiting and letter == waiting[0]:
            waiting.pop(0)
    return 2 - len(waiting)


@test(runs_on=BROWSERS, timeout=300)
def keyboard_logs(driver):
    """Every keyboard's recorded log (keyboard_logs.json), played into the page's field as that
    keyboard sent it, by each engine's own means: the window sees the row's key presses and no
    more, the front letters they type clear off the canvas and the next one stays, and the page
    leaves the field's text as the keyboard wrote it."""
    send = ENCODERS[driver.name]
    with driver.page("keyboard_logs") as page:
        page.add_start_script(KEY_DOWNS)
        for row in KEYBOARD_LOGS:
            label = row["name"]
            page.open()
            game_start(page)
            view, letters = front_two(page)
            f, n = letters[0].ch.lower(), letters[1].ch.lower()
            steps, before, presses = cast(row, f, n, {letter.ch.lower() for letter in view.letters})
            page.evaluate("""(() => {
                const field = document.getElementById('keys');
                field.value = %s;
                field.setSelectionRange(field.value.length, field.value.length);
                field.focus();
                window.keyfallTestKeyDowns.length = 0;
            })()""" % json.dumps(before))
            send(page, steps)
            time.sleep(0.1)
            downs = "".join(page.evaluate("window.keyfallTestKeyDowns"))
            check(downs == presses, "%s: the window saw the key presses %r, not %r (front %s, next "
                  "%s; sources %s)" % (label, downs, presses, f.upper(), n.upper(),
                                       " ".join(row["sources"])))
            check_cleared(page, view, letters, cleared_by(presses, f, n), label)
            text = page.evaluate("document.getElementById('keys').value")
            written = page.evaluate(replay_script(REPLAY_MODEL, steps, before))
            check(text == written, "%s: the field holds %r, not %r as the keyboard wrote it" % (
                label, text, written))
            page.check_quiet(label)
            log("%s: front %s, next %s: the window saw %r, %d cleared" % (
                label, f.upper(), n.upper(), downs, cleared_by(presses, f, n)))
