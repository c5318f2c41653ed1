"""page_tests.py: what only the browser build is tested for: the page around the game, its
focus, its console, the files it fetches, and the offer of a new game, which starts the next game
in the same page.
"""

import time

from browser import PAGE_FILES
from harness import (GAME_LENGTH, LETTER_EVERY, check, check_end, check_picture, game_start, log,
                     play_letter, read_front, test, wait_until, wrong_letter)
from scenarios import BROWSERS

# How often the page and the browser may ask for one file while a page is loaded and played: once
# for the page (or the browser, as Chromium fetches the manifest's icon), once for the service
# worker, which caches the site.
MOST_FETCHES = 2
# How much Chromium's JS heap, with no run of the program held, may grow in bytes from after the
# first game to after the last: V8 keeps the code it optimises as the games go on (measured by
# hand, sixteen games with no key: the heap settled some 250 KB above the first game's by the
# tenth and stayed there). A run held after its game is caught by its WebAssembly memory, 16 MB.
JS_HEAP_GROWTH = 512 * 1024
FIREFOX_ENTER = ("Firefox's WebDriver BiDi key actions reach the offer's button (keydown, keypress "
                 "and keyup of Enter, and of Space, all trusted) but never activate it, as a "
                 "real key does")


def play_first_game(browser):
    """Loads the page and plays its first game without a key to the offer of a new game: the
    page holds only the canvas, white and 800 x 600, with the keyboard, and at the end the
    offer's button has it."""
    browser.open()
    browser.check_window()
    state = browser.state()
    check(state["visible"] == [], "the page shows more than the canvas: %s" % state["visible"])
    check(state["focused"] == "canvas",
          "the canvas does not have the keyboard once loaded: %s" % state["focused"])
    start, view = game_start(browser)
    check_picture(view, "at the start")
    check_end(browser, start, "no keys")
    state = browser.state()
    check(state["focused"] == "again", "the offer's button does not have the keyboard")


@test(runs_on=BROWSERS, timeout=60)
def page(driver):
    """The page's first load: only the canvas, white and 800 x 600, with the keyboard; when the
    game has ended the canvas is emptied and the page offers a new game, with the keyboard on
    the offer's button; no problem reported and nothing fetched but the site's own files, each
    at most twice (the page, the service worker)."""
    with driver.page("page") as browser:
        play_first_game(browser)
        # The program closed its window: SDL empties the canvas, and no frame draws it again.
        time.sleep(0.5)
        state = browser.state()
        check(state["canvas"] == [0, 0, 800, 600] and state["offer"] is not None,
              "after the end the canvas is %s, not emptied: %s" % (state["canvas"], state))
        fetched = browser.fetched
        files = browser.site_files()
        check(set(fetched) <= set(files) and set(PAGE_FILES) <= set(fetched) and
              all(fetched.count(name) <= MOST_FETCHES for name in fetched),
              "the server was asked for %s, not the site's files %s, each at most %d times" % (
                  fetched, files, MOST_FETCHES))
        browser.check_quiet("after the end")
        log("fetched only the site's files: %s" % sorted(fetched))


# Added before the page's scripts: a weak reference to each WebAssembly memory the page's
# instances make (a run of the program has one), so that the test sees which are still held.
MEMORIES = """(() => {
    const memories = [];
    window.keyfallTestMemories = memories;
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function(...args) {
        return instantiate.apply(this, args).then(result => {
            const instance = result instanceof WebAssembly.Instance ? result : result.instance;
            for (const value of Object.values(instance.exports)) {
                if (value instanceof WebAssembly.Memory) {
                    memories.push(new WeakRef(value));
                }
            }
            return result;
        });
    };
})();"""
# The WebAssembly memories made so far and the bytes of those still held.
HELD_MEMORIES = """(() => {
    const held = window.keyfallTestMemories.map(memory => memory.deref()).filter(Boolean);
    return {made: window.keyfallTestMemories.length,
            held: held.reduce((bytes, memory) => bytes + memory.buffer.byteLength, 0),
            count: held.length};
})()"""


def held_memory(page, runs, when):
    """The bytes of WebAssembly memory the page holds once it holds the given number of runs'
    memories alone, waited for while the engine collects garbage: a run's memory held after
    its game ended fails the test."""
    def held():
        page.engine.collect_garbage()
        memories = page.evaluate(HELD_MEMORIES)
        return memories if memories["count"] == runs else None
    memories = wait_until(held, 20, "%s: the page holds other WebAssembly memories than %d "
                          "running: %s" % (when, runs, page.evaluate(HELD_MEMORIES)))
    return memories["held"]


def click_offer(page):
    """Clicks the offer's button, as a player does."""
    button = page.evaluate("""(() => {
        const rect = document.getElementById('again').getBoundingClientRect();
        return [rect.left + rect.width / 2, rect.top + rect.height / 2];
    })()""")
    page.engine.click(*button)


def check_next_game(page, when, ended):
    """After the offer was taken up: the page did not load again, shows the game alone with
    the keyboard on the canvas, and the next game starts afresh after the last one ended.
    Returns the new game's start."""
    check(page.evaluate("window.keyfallTestSamePage") is True,
          "%s: the page was loaded again" % when)
    state = page.state()
    check(state["offer"] is None and state["focused"] == "canvas" and state["visible"] == [],
          "%s: after a new game was asked for the page shows %s" % (when, state))
    start, view = game_start(page)
    check(start > ended and view.front().y < 100,
          "%s: the new game did not start afresh after the last one's end at %.2f s: it "
          "started at %.2f s, %s" % (when, ended, start, view.describe()))
    return start


def open_marked(page):
    """Opens the page and marks its document, which a page loaded again has lost."""
    page.open()
    page.evaluate("window.keyfallTestSamePage = true")


@test(runs_on=("chromium", "webkit"), timeout=90, left_out={"firefox": FIREFOX_ENTER})
def new_game(driver):
    """At the end of a game Enter takes up the offer, whose button has the keyboard: a new game
    starts afresh in the same page, with the canvas given the keyboard."""
    with driver.page("new_game") as browser:
        open_marked(browser)
        start, _ = game_start(browser)
        ended = check_end(browser, start, "the first game")
        check(browser.state()["focused"] == "again", "the offer's button does not have the "
              "keyboard")
        browser.key("Enter")
        start = check_next_game(browser, "after Enter", ended)
        check_end(browser, start, "the second game")
        log("Enter on the offer started a new game in the same page")


@test(runs_on=BROWSERS, timeout=420)
def games_in_a_row(driver):
    """Games in a row in one page (ten in Chromium, three in Firefox and WebKit), each started
    by a click on the offer: each a new game, where a wrong key clears nothing and the front
    letter's key clears it and nothing else, as in the first; the page holds one run's
    WebAssembly memory while a game runs and none once it ended, no more than in the first
    game, Chromium's JS heap after each game grows by less than a run's and its event listeners
    not at all, and the site's files are fetched once for all the games."""
    with driver.page("games_in_a_row") as page:
        page.add_start_script(MEMORIES)
        open_marked(page)
        games = page.engine.games_in_a_row
        start, _ = game_start(page)
        first = None
        for number in range(1, games + 1):
            when = "game %d of %d" % (number, games)
            view, front = read_front(page)
            play_letter(page, view, front, [front.ch.lower()], [wrong_letter(view, front)])
            figures = {"wasm": held_memory(page, 1, when)}
            # The cleared letter's game ends when the next one sinks past the bottom.
            ended = page.wait_end(start + GAME_LENGTH + LETTER_EVERY + 10 - page.now(), when)
            held_memory(page, 0, "after " + when)
            figures.update(page.engine.heap_figures(), made=page.evaluate(HELD_MEMORIES)["made"])
            log("%s: %s" % (when, figures))
            first = first or figures
            check(figures["made"] == number and figures["wasm"] <= first["wasm"] and
                  figures.get("js", 0) <= first.get("js", 0) + JS_HEAP_GROWTH and
                  figures.get("listeners", 0) <= first.get("listeners", 0),
                  "%s: %d runs made, and the page's memory grew from %s in the first game to "
                  "%s" % (when, figures["made"], first, figures))
            if number < games:
                click_offer(page)
                start = check_next_game(page, "after %s" % when, ended)
        fetched = page.fetched
        check(all(fetched.count(name) <= MOST_FETCHES for name in fetched),
              "the server was asked for %s over %d games: more than the site once for the page "
              "and once for the service worker" % (fetched, games))
        page.check_quiet("after %d games" % games)
