#!/usr/bin/python3
"""End-to-end tests of the browser build: the site served on 127.0.0.1 and played in headless
Chromium, driven through the DevTools protocol.

Usage: keyfall_web.py TEST SITE TOOL FONT [CHROMIUM]

TEST names one of the tests below, SITE is the folder scripts/build-web fills, TOOL the built
keyfall_e2e_tool (its serve-files command reads letters off pictures of the canvas) and FONT the
font file the game draws with. The page is observed as a player sees it: the canvas's pixels, the
page's elements, the browser's console and the requests the page makes. Keys go in through the
protocol's Input domain, which the browser delivers as it does a real key press.

The letters are read with the desktop end-to-end tests' helpers (keyfall_e2e.py); times come from
the page's own clock (performance.now, which SDL's tick count also reads), so that the delay of the
protocol's round trips never counts as the game's.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

import websocket

# Imported modules leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import keyfall_e2e as e2e  # noqa: E402
from keyfall_e2e import Failure, View, check, check_heights, check_picture, log  # noqa: E402

# The files of the site; the page may fetch nothing else, and nothing from anywhere else. The
# page itself loads the first five; the browser may fetch the app manifest and an icon of it (as
# Chromium does to see whether the page can be installed), and the service worker caches all.
SITE_FILES = ["index.html", "keyfall.svg", "keyfall.js", "keyfall.wasm", "keyfall.data",
              "keyfall.webmanifest", "keyfall-192.png", "keyfall-512.png", "keyfall-sw.js"]
PAGE_FILES = SITE_FILES[:5]
# Chromium as root without a GPU, with nothing of its own going to the network.
CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync",
                  "--remote-debugging-port=0", "--window-size=1000,800"]
# The page's end is seen by asking it this often, in seconds.
POLL_EVERY = 0.02

SITE, TOOL, FONT, CHROMIUM = None, None, None, "/usr/bin/chromium"


# Added before the page's own scripts: records when SDL copied the last two frames to the canvas
# (putImageData, once per presented frame). A frame draws the game as the frame before it left it
# (the rules' step comes after the drawing, and the steps still due after it), so a picture shows
# the game at the moment of the present before its own. On a loaded machine the browser may skip
# frames for a tenth of a second and more: the moment the picture is taken would then be off by
# as much.
PRESENT_TIMES = """(() => {
    const presents = {last: null, before: null};
    window.keyfallTestPresents = presents;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function(...args) {
        presents.before = presents.last;
        presents.last = performance.now();
        return put.apply(this, args);
    };
})();"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site's folder, as scripts/play-web does, without a log line per request."""

    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):
        pass


class DevTools:
    """One page's DevTools connection: calls wait for their answer, and the events that arrive
    meanwhile are kept for the test to look at."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=30, suppress_origin=True,
                                                    skip_utf8_validation=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure("%s failed: %s" % (method, message["error"]))
                return message["result"]
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; a thrown error fails the test."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        check("exceptionDetails" not in result,
              "the page threw on %s: %s" % (expression, result.get("exceptionDetails")))
        return result["result"].get("value")

    def close(self):
        self.socket.close()


class Browser:
    """A served copy of the site and a headless Chromium with one page on it; ending it ends
    both and removes their folders, keeping the pictures when a test failed."""

    def __init__(self, name, site=None):
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="keyfall-web-%s-" % name)
        self.site = site or SITE
        self.looks = 0
        self.pictures = []
        self.caps_lock = False
        self.tool = None
        self.server = None
        self.chromium = None
        self.page = None

    def path(self, name):
        return os.path.join(self.folder, name)

    def __enter__(self):
        handler = functools.partial(QuietHandler, directory=self.site)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        profile = self.path("profile")
        with open(self.path("chromium.log"), "wb") as log_file:
            self.chromium = subprocess.Popen(
                [CHROMIUM] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                start_new_session=True, preexec_fn=e2e.die_with_test)
        # Chromium writes the port it chose into the profile once it listens.
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            check(self.chromium.poll() is None,
                  "Chromium ended at start; see %s" % self.path("chromium.log"))
            check(time.monotonic() < deadline, "Chromium did not listen within 30 s")
            time.sleep(0.05)
        port = int(open(port_file).read().split()[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as answer:
            targets = json.load(answer)
        page = [target for target in targets if target["type"] == "page"]
        check(page, "Chromium has no page: %s" % targets)
        self.page = DevTools(page[0]["webSocketDebuggerUrl"])
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.page.call(domain + ".enable")
        # A headless page behaves as the focused page of a focused window.
        self.page.call("Emulation.setFocusEmulationEnabled", enabled=True)
        self.page.call("Page.addScriptToEvaluateOnNewDocument", source=PRESENT_TIMES)
        return self

    def open(self, name="index.html"):
        """Loads the page and waits for its load event."""
        self.page.events = [event for event in self.page.events
                            if event["method"] != "Page.loadEventFired"]
        self.page.call("Page.navigate", url="%s/%s" % (self.origin, name))
        deadline = time.monotonic() + 30
        while not any(event["method"] == "Page.loadEventFired" for event in self.page.events):
            check(time.monotonic() < deadline, "the page did not load within 30 s")
            self.page.evaluate("1")
            time.sleep(0.05)

    def now(self):
        """The page's clock, in seconds."""
        return self.page.evaluate("performance.now()") / 1000

    def look(self, label="look"):
        """The canvas's pixels read by e2e_tool, with the moment on the page's clock whose game
        they show."""
        # The pixels are packed in the page (mostly white, they shrink a hundredfold), as the
        # protocol is slow to carry megabytes of text.
        grab = self.page.evaluate("""(async () => {
            const canvas = document.getElementById('canvas');
            const presents = window.keyfallTestPresents;
            const time = presents.before ?? presents.last ?? performance.now();
            const width = canvas.width;
            const height = canvas.height;
            if (width === 0 || height === 0) {
                return {time: time, width: width, height: height, rgba: ''};
            }
            // Read through a copy, so that the game's own canvas is never read back.
            const copy = new OffscreenCanvas(width, height)
                .getContext('2d', {willReadFrequently: true});
            copy.drawImage(canvas, 0, 0);
            const rgba = copy.getImageData(0, 0, width, height).data;
            const packed = new Uint8Array(await new Response(new Blob([rgba]).stream()
                .pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
            let text = '';
            for (let i = 0; i < packed.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, packed.subarray(i, i + 0x8000));
            }
            return {time: time, width: width, height: height, rgba: btoa(text)};
        })()""")
        check(grab["width"] > 0 and grab["height"] > 0,
              "the canvas is empty: the program has closed its window")
        rgba = zlib.decompress(base64.b64decode(grab["rgba"]))
        check(len(rgba) == grab["width"] * grab["height"] * 4,
              "the canvas's pixels arrived incomplete")
        rgb = bytearray(len(rgba) // 4 * 3)
        for channel in range(3):
            rgb[channel::3] = rgba[channel::4]
        self.looks += 1
        picture = self.path("%03d-%s.ppm" % (self.looks, label))
        with open(picture, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (grab["width"], grab["height"]) + rgb)
        if self.tool is None:
            self.tool = subprocess.Popen([TOOL, "serve-files", FONT], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, preexec_fn=e2e.die_with_test)
        self.tool.stdin.write(("read %s\n" % picture).encode())
        self.tool.stdin.flush()
        lines = []
        while True:
            line = self.tool.stdout.readline().decode()
            check(line, "e2e_tool serve-files ended")
            if line == "end\n":
                break
            lines.append(line)
        view = View("".join(lines), picture)
        view.time = grab["time"] / 1000
        self.pictures.append(picture)
        while len(self.pictures) > 6:
            os.remove(self.pictures.pop(0))
        return view

    def key(self, *keys):
        """Presses and releases keys as a player does: "a" for a letter, "shift+a" with Shift
        held, "Caps_Lock" (the names of keyfall_e2e's key lists)."""
        for name in keys:
            if name == "Caps_Lock":
                self.press("CapsLock", "CapsLock", 20)
                self.caps_lock = not self.caps_lock
            elif name.startswith("shift+"):
                letter = name[len("shift+"):]
                self.page.call("Input.dispatchKeyEvent", type="rawKeyDown", key="Shift",
                               code="ShiftLeft", windowsVirtualKeyCode=16, modifiers=8)
                self.press(letter.upper(), "Key" + letter.upper(), ord(letter.upper()),
                           text=letter.upper(), modifiers=8)
                self.page.call("Input.dispatchKeyEvent", type="keyUp", key="Shift",
                               code="ShiftLeft", windowsVirtualKeyCode=16)
            else:
                check(len(name) == 1 and name.isalpha(), "no such key: %s" % name)
                typed = name.upper() if self.caps_lock else name
                self.press(typed, "Key" + name.upper(), ord(name.upper()), text=typed)
            time.sleep(0.04)

    def press(self, key, code, key_code, text=None, modifiers=0):
        """One key down and up; a key that types text sends it with the key-down."""
        down = dict(type="keyDown" if text else "rawKeyDown", key=key, code=code,
                    windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code,
                    modifiers=modifiers)
        if text:
            down.update(text=text, unmodifiedText=text.lower())
        self.page.call("Input.dispatchKeyEvent", **down)
        self.page.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                       windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code,
                       modifiers=modifiers)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                           clickCount=1)

    def console_problems(self):
        """Errors and warnings the page, its scripts or the browser logged, and exceptions
        thrown in the page."""
        problems = []
        for event in self.page.events:
            params = event.get("params", {})
            if event["method"] == "Runtime.consoleAPICalled" and \
                    params["type"] in ("error", "warning", "assert"):
                problems.append("console.%s: %s" % (params["type"], " ".join(
                    str(arg.get("value", arg.get("description"))) for arg in params["args"])))
            elif event["method"] == "Runtime.exceptionThrown":
                problems.append("exception: %s" % params["exceptionDetails"])
            elif event["method"] == "Log.entryAdded" and \
                    params["entry"]["level"] in ("error", "warning"):
                problems.append("log: %s" % params["entry"]["text"])
        return problems

    def requests(self):
        return [event["params"]["request"]["url"] for event in self.page.events
                if event["method"] == "Network.requestWillBeSent"]

    def __exit__(self, kind, error, trace):
        if self.page is not None:
            self.page.close()
        for process in (self.tool, self.chromium):
            if process is not None:
                e2e.end_process(process) if process is self.chromium else process.kill()
                process.wait()
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
        if kind is None:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            log("%s: pictures and logs kept in %s" % (self.name, self.folder))
        return False


# What the page shows besides the canvas, and where the keyboard is.
PAGE_STATE = """(() => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const others = [...document.body.querySelectorAll('*')].filter(element =>
        !element.contains(canvas) && element.tagName !== 'SCRIPT' &&
        element.getClientRects().length > 0 && element.offsetWidth * element.offsetHeight > 0);
    const after = document.getElementById('after');
    return {time: performance.now() / 1000,
            canvas: [canvas.width, canvas.height, box.width, box.height],
            ratio: devicePixelRatio,
            visible: others.map(element => element.tagName + '#' + element.id),
            focused: document.activeElement ? document.activeElement.id : null,
            offer: after.hidden ? null : document.getElementById('message').textContent,
            button: after.hidden ? null : document.getElementById('again').textContent};
})()"""


def page_state(browser):
    return browser.page.evaluate(PAGE_STATE)


def read_first(browser):
    """When the game's clock started, on the page's clock, from its first letter read in two
    pictures that agree on it and on its sinking; and the latest picture."""
    view, front = e2e.read_front(browser)
    return view.time - front.y * e2e.FALL_STEP, view


def wait_for_end(browser, start):
    """Waits for the page's offer of a new game; returns the page's state then. The offer must
    come when the game's clock says the game ends."""
    deadline = time.monotonic() + e2e.GAME_LENGTH + 10
    while True:
        state = page_state(browser)
        if state["offer"] is not None:
            break
        check(time.monotonic() < deadline, "no offer of a new game within %.0f s of the start" %
              (e2e.GAME_LENGTH + 10))
        time.sleep(POLL_EVERY)
    late = state["time"] - (start + e2e.GAME_LENGTH)
    check(abs(late) <= e2e.END_TOLERANCE,
          "the game ended %.2f s after its start, not %.2f s" % (
              state["time"] - start, e2e.GAME_LENGTH))
    log("the game ended %.2f s after its start; the page offers: %s [%s]" % (
        state["time"] - start, state["offer"], state["button"]))
    return state


# The tests.

def test_whole_game():
    """The page's first load: only the canvas, white and 800 x 600, with the keyboard; no console
    error and nothing fetched but the site's own files; letters arrive every second and sink
    50 px per second; with no key the game ends on time, the canvas stops and the page offers a
    new game, which the offer's button starts."""
    with Browser("whole_game") as browser:
        browser.open()
        state = page_state(browser)
        check(state["canvas"] == [800, 600, 800, 600] and state["ratio"] == 1,
              "the canvas is %s at a pixel ratio of %s, not 800 x 600" % (
                  state["canvas"], state["ratio"]))
        check(state["visible"] == [], "the page shows more than the canvas: %s" %
              state["visible"])
        check(state["focused"] == "canvas",
              "the canvas does not have the keyboard once loaded: %s" % state["focused"])
        start, view = read_first(browser)
        check_picture(view, "at the start")
        for moment in (3.5, 7.5, 10.5):
            time.sleep(max(0, start + moment - browser.now()))
            view = browser.look("t%.1f" % moment)
            check_picture(view, "at %.1f s" % moment)
            check_heights(view, start, "at %.1f s" % moment)
        state = wait_for_end(browser, start)
        check(state["button"] == "New game", "the page offers %s, not a new game" %
              state["button"])
        check(state["focused"] == "again", "the offer's button does not have the keyboard")
        # The program closed its window: SDL empties the canvas, and no frame draws it again.
        time.sleep(0.5)
        state = page_state(browser)
        check(state["canvas"] == [0, 0, 800, 600] and state["offer"] is not None,
              "after the end the canvas is %s, not emptied: %s" % (state["canvas"], state))
        problems = browser.console_problems()
        check(problems == [], "the page logged problems: %s" % problems)
        requests = browser.requests()
        fetched = sorted(url[len(browser.origin) + 1:] for url in requests
                         if url.startswith(browser.origin + "/"))
        check(len(fetched) == len(requests) and set(fetched) <= set(SITE_FILES) and
              set(PAGE_FILES) <= set(fetched) and len(set(fetched)) == len(fetched),
              "the page fetched %s, not the site's files %s once each" % (requests, PAGE_FILES))
        log("fetched only %s; no console problem" % fetched)
        browser.page.events = []
        browser.press("Enter", "Enter", 13, text="\r")
        deadline = time.monotonic() + 30
        while not any(event["method"] == "Page.loadEventFired" for event in browser.page.events):
            check(time.monotonic() < deadline, "Enter on the offer did not load a new game")
            browser.page.evaluate("1")
            time.sleep(0.05)
        state = page_state(browser)
        check(state["offer"] is None and state["focused"] == "canvas",
              "after a new game was asked for the page shows %s" % state)
        start, view = read_first(browser)
        check(view.front().y < 100, "the new game did not start afresh: %s" % view.describe())
        log("Enter on the offer started a new game")


def test_typing():
    """The front letter's key clears it, plain, with Shift and with Caps Lock, and the key of
    another letter on the canvas does not; a click elsewhere and one on the canvas give the
    keyboard back to the game."""
    with Browser("typing") as browser:
        browser.open()
        start, _ = read_first(browser)
        # Typing starts once four letters are in: a wrong key then names one of them.
        time.sleep(max(0, start + 3.3 - browser.now()))
        browser.page.evaluate("document.activeElement.blur()")
        check(page_state(browser)["focused"] != "canvas", "the canvas kept the focus")
        browser.click(400, 300)
        check(page_state(browser)["focused"] == "canvas",
              "a click on the canvas does not give it the keyboard")
        ways = [("plain", lambda ch: [ch.lower()]),
                ("with Shift", lambda ch: ["shift+" + ch.lower()]),
                ("with Caps Lock", lambda ch: ["Caps_Lock", ch.lower(), "Caps_Lock"])]
        last = None
        for way, keys in ways:
            view, front = e2e.read_front(browser, earlier_view=last)
            check_picture(view, "before typing %s" % way)
            wrong = e2e.wrong_letter(view, front)
            log("front letter %s; typing %s %s first, then %s" % (
                front, wrong, way, keys(front.ch)))
            last = e2e.play_letter(browser, browser, view, front, keys(front.ch), keys(wrong))
        check(page_state(browser)["offer"] is None, "the game ended while letters were typed")
        check_picture(browser.look("after"), "after typing")
        problems = browser.console_problems()
        check(problems == [], "the page logged problems: %s" % problems)


def test_stall():
    """The page's main thread held for three seconds early in play, as a busy or suspended tab
    is: no frame runs meanwhile, and after it the game makes up the missed steps at once, so that
    its front letter stands where the clock puts it and it ends on time."""
    with Browser("stall") as browser:
        browser.open()
        start, _ = read_first(browser)
        time.sleep(max(0, start + 1.5 - browser.now()))
        held = browser.page.evaluate("""(() => {
            const from = performance.now();
            while (performance.now() - from < 3000) {
            }
            return (performance.now() - from) / 1000;
        })()""")
        log("the main thread was held for %.2f s" % held)
        # 150 steps are due at once; the first frame after the stall must make them up. The
        # front letter is checked, as in the desktop's stall test: while making up steps the
        # rules bring in each letter due during the stall one fall step after the one before.
        time.sleep(0.3)
        for label in ("after-stall", "later"):
            view = browser.look(label)
            check_picture(view, label)
            front = view.front()
            check(front is not None, "%s: no front letter can be read: %s" % (
                label, view.describe()))
            steps = (view.time - start) / e2e.FALL_STEP
            check(abs(front.y - steps) <= e2e.POSITION_TOLERANCE,
                  "%s: the first letter is at %d, not %.0f: %s" % (
                      label, front.y, steps, view.describe()))
            time.sleep(max(0, start + 9.0 - browser.now()))
        wait_for_end(browser, start)
        problems = browser.console_problems()
        check(problems == [], "the page logged problems: %s" % problems)


def test_start_up_failure():
    """A site whose font data is damaged shows the program's line naming the font on the page,
    in place of the game, and offers to try again."""
    site = tempfile.mkdtemp(prefix="keyfall-web-site-")
    try:
        for name in SITE_FILES:
            shutil.copy(os.path.join(SITE, name), site)
        data = os.path.join(site, "keyfall.data")
        font = open(FONT, "rb").read()
        # The font is the data package's one file; a package of the same size keeps the loader
        # content, and all but its first 1000 bytes (the table directory) are lost.
        check(open(data, "rb").read() == font,
              "keyfall.data is not the font alone; this test cannot damage it")
        with open(data, "wb") as out:
            out.write(font[:1000] + bytes(len(font) - 1000))
        with Browser("start_up_failure", site=site) as browser:
            browser.open()
            deadline = time.monotonic() + 15
            while page_state(browser)["offer"] is None:
                check(time.monotonic() < deadline, "nothing shown on the page within 15 s")
                time.sleep(POLL_EVERY)
            state = page_state(browser)
            log("the page shows: %s [%s]" % (state["offer"], state["button"]))
            check(state["offer"].startswith("keyfall: ") and "font" in state["offer"],
                  "the page does not show the program's line naming the font: %s" %
                  state["offer"])
            check(state["button"] == "Try again", "the page offers %s" % state["button"])
    finally:
        shutil.rmtree(site, ignore_errors=True)


TESTS = {name[len("test_"):]: function for name, function in globals().items()
         if name.startswith("test_")}


def main():
    global SITE, TOOL, FONT, CHROMIUM
    if len(sys.argv) not in (5, 6) or sys.argv[1] not in TESTS:
        sys.exit("usage: keyfall_web.py {%s} SITE TOOL FONT [CHROMIUM]" % ",".join(TESTS))
    name = sys.argv[1]
    SITE, TOOL, FONT = (os.path.abspath(path) for path in sys.argv[2:5])
    if len(sys.argv) == 6:
        CHROMIUM = sys.argv[5]

    def test():
        for needed in SITE_FILES:
            check(os.path.exists(os.path.join(SITE, needed)),
                  "%s has no %s: build the site with scripts/build-web" % (SITE, needed))
        TESTS[name]()

    e2e.run_test(name, test)


if __name__ == "__main__":
    main()
