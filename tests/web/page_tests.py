"""page_tests.py: what only the browser build is tested for: the page around the game, its
focus, its console, the files it fetches, and the offer of a new game.
"""

import time

from browser import PAGE_FILES, SITE_FILES
from engines import NotAvailable
from harness import check, check_end, check_picture, game_start, log, test


@test(runs_on=["browser"], timeout=60)
def page(driver):
    """The page's first load: only the canvas, white and 800 x 600, with the keyboard; when the
    game has ended the canvas is emptied and the page offers a new game, with the keyboard on
    the offer's button, which Enter takes up; no console problem and nothing fetched but the
    site's own files."""
    with driver.page("page") as browser:
        browser.open()
        browser.check_window()
        state = browser.state()
        check(state["visible"] == [], "the page shows more than the canvas: %s" %
              state["visible"])
        check(state["focused"] == "canvas",
              "the canvas does not have the keyboard once loaded: %s" % state["focused"])
        start, view = game_start(browser)
        check_picture(view, "at the start")
        check_end(browser, start, "no keys")
        state = browser.state()
        check(state["focused"] == "again", "the offer's button does not have the keyboard")
        # The program closed its window: SDL empties the canvas, and no frame draws it again.
        time.sleep(0.5)
        state = browser.state()
        check(state["canvas"] == [0, 0, 800, 600] and state["offer"] is not None,
              "after the end the canvas is %s, not emptied: %s" % (state["canvas"], state))
        try:
            requests = browser.engine.requests()
        except NotAvailable as reason:
            log("the check of what the page fetched is left out on %s: %s" % (
                driver.engine, reason))
        else:
            fetched = sorted(url[len(browser.origin) + 1:] for url in requests
                             if url.startswith(browser.origin + "/"))
            check(len(fetched) == len(requests) and set(fetched) <= set(SITE_FILES) and
                  set(PAGE_FILES) <= set(fetched) and len(set(fetched)) == len(fetched),
                  "the page fetched %s, not the site's files %s once each" % (
                      requests, PAGE_FILES))
            log("fetched only %s" % fetched)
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
