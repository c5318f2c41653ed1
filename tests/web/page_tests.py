"""page_tests.py: what only the browser build is tested for: the page around the game, its
focus, its console, the files it fetches, and the offer of a new game.
"""

import time

from browser import PAGE_FILES
from harness import check, check_end, check_picture, game_start, log, test
from scenarios import BROWSERS

# How often the page and the browser may ask for one file while a page is loaded and played: once
# for the page (or the browser, as Chromium fetches the manifest's icon), once for the service
# worker, which caches the site.
MOST_FETCHES = 2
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


@test(runs_on=("chromium", "webkit"), timeout=60, left_out={"firefox": FIREFOX_ENTER})
def new_game(driver):
    """At the end of a game Enter takes up the offer, whose button has the keyboard: the page
    loads again and a new game starts afresh, with the canvas given the keyboard."""
    with driver.page("new_game") as browser:
        play_first_game(browser)
        loaded = browser.engine.loads()
        browser.key("Enter")
        browser.engine.wait_load(loaded)
        state = browser.state()
        check(state["offer"] is None and state["focused"] == "canvas",
              "after a new game was asked for the page shows %s" % state)
        _, view = game_start(browser)
        check(view.front().y < 100, "the new game did not start afresh: %s" % view.describe())
        browser.check_quiet("after a new game")
        log("Enter on the offer started a new game")
