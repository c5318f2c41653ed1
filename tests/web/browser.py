"""browser.py: the driver of the browser build: the site that scripts/build-web fills, served on
127.0.0.1 and played in a headless browser. The page is observed as a player sees it: the
canvas's pixels (read by the letter reader's serve-files), the page's elements, the browser's
console and the requests the page makes. Times come from the page's own clock (performance.now,
which SDL's tick count also reads), so that the delay of the browser's round trips never counts
as the game's.

A browser engine is an object with start(folder), add_start_script(source), navigate(url),
loads(), evaluate(expression), screenshot(path), keys(*names), key_down(letter, repeat),
key_up(letter), click(x, y), console_problems(), requests() and stop(); ChromiumEngine drives
Chromium through the DevTools protocol, engines.py the others. A Page wraps one, for the shared
scenarios (as a game: look, key, now) and for the page's own tests (page_tests.py,
page_checks.py).
"""

import base64
import contextlib
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request
import zlib

import displays
from engines import Engine, FirefoxEngine, NotAvailable, WebKitEngine
from harness import LetterReader, WINDOW_SIZE, check, log, wait_until

# The files of the site; the page may fetch nothing else, and nothing from anywhere else. The
# page itself loads the first five (PAGE_FILES); the browser may fetch the app manifest and an
# icon of it (as Chromium does to see whether the page can be installed), and the service worker
# caches them all.
SITE_FILES = ["index.html", "keyfall.svg", "keyfall.js", "keyfall.wasm", "keyfall.data",
              "keyfall.webmanifest", "keyfall-192.png", "keyfall-512.png", "keyfall-sw.js"]
PAGE_FILES = SITE_FILES[:5]
# The page's end is seen by asking it this often, in seconds.
POLL_EVERY = 0.02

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

# The canvas's pixels, packed in the page (mostly white, they shrink a hundredfold), as a
# browser's protocol is slow to carry megabytes of text; read through a copy, so that the game's
# own canvas is never read back.
GRAB_CANVAS = """(async () => {
    const canvas = document.getElementById('canvas');
    const presents = window.keyfallTestPresents;
    const time = presents.before ?? presents.last ?? performance.now();
    const width = canvas.width;
    const height = canvas.height;
    if (width === 0 || height === 0) {
        return {time: time, width: width, height: height, rgba: ''};
    }
    const copy = new OffscreenCanvas(width, height).getContext('2d', {willReadFrequently: true});
    copy.drawImage(canvas, 0, 0);
    const rgba = copy.getImageData(0, 0, width, height).data;
    const packed = new Uint8Array(await new Response(new Blob([rgba]).stream()
        .pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
    let text = '';
    for (let i = 0; i < packed.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, packed.subarray(i, i + 0x8000));
    }
    return {time: time, width: width, height: height, rgba: btoa(text)};
})()"""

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

# The page's main thread held busy, as a busy or suspended tab is: no frame runs meanwhile.
HOLD_MAIN_THREAD = """(() => {
    const from = performance.now();
    while (performance.now() - from < %d) {
    }
    return (performance.now() - from) / 1000;
})()"""


class ChromiumEngine(Engine):
    """Headless Chromium with one page, driven through the DevTools protocol: calls wait for
    their answer, and the events that arrive meanwhile are kept for the test to look at."""

    # Debian's Chromium.
    BINARY = "/usr/bin/chromium"
    # As root without a GPU, with nothing of its own going to the network.
    FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--remote-debugging-port=0", "--window-size=1000,800"]

    def __init__(self, binary):
        super().__init__(binary)
        self.caps_lock = False

    def start(self, folder):
        # The protocol's client is needed only here: the other drivers run without it.
        import websocket
        profile = os.path.join(folder, "profile")
        log_path = os.path.join(folder, "chromium.log")
        with open(log_path, "wb") as log_file:
            self.process = subprocess.Popen(
                [self.binary] + self.FLAGS + ["--user-data-dir=" + profile, "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                start_new_session=True, preexec_fn=displays.die_with_parent)
        # Chromium writes the port it chose into the profile once it listens.
        port_file = os.path.join(profile, "DevToolsActivePort")

        def listening():
            check(self.process.poll() is None, "Chromium ended at start; see %s" % log_path)
            return os.path.exists(port_file) and open(port_file).read().count("\n") >= 1
        wait_until(listening, 30, "Chromium did not listen")
        port = int(open(port_file).read().split()[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as answer:
            targets = json.load(answer)
        page = [target for target in targets if target["type"] == "page"]
        check(page, "Chromium has no page: %s" % targets)
        self.socket = websocket.create_connection(page[0]["webSocketDebuggerUrl"], timeout=30,
                                                  suppress_origin=True,
                                                  skip_utf8_validation=True)
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.call(domain + ".enable")
        # A headless page behaves as the focused page of a focused window.
        self.call("Emulation.setFocusEmulationEnabled", enabled=True)

    @staticmethod
    def answer_error(message):
        return message.get("error")

    @staticmethod
    def is_event(message):
        return "method" in message

    def add_start_script(self, source):
        """Runs source in every document before its own scripts."""
        self.call("Page.addScriptToEvaluateOnNewDocument", source=source)

    def loads(self):
        """How many documents have finished loading."""
        return sum(event["method"] == "Page.loadEventFired" for event in self.events)

    def navigate(self, url):
        """Loads the page and waits for its load event."""
        loaded = self.loads()
        self.call("Page.navigate", url=url)
        self.wait_load(loaded)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; a thrown error fails the test."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        check("exceptionDetails" not in result,
              "the page threw on %s: %s" % (expression, result.get("exceptionDetails")))
        return result["result"].get("value")

    def screenshot(self, path):
        """The page as shown, as a PNG file."""
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.call("Page.captureScreenshot")["data"]))

    def keys(self, *names):
        """Presses and releases keys as a player does: "a" for a letter, "shift+a" with Shift
        held, "Caps_Lock", "Enter". The protocol's Input domain delivers them as the browser
        delivers a real key press."""
        for name in names:
            if name == "Caps_Lock":
                self.press("CapsLock", "CapsLock", 20)
                self.caps_lock = not self.caps_lock
            elif name == "Enter":
                self.press("Enter", "Enter", 13, text="\r")
            elif name.startswith("shift+"):
                letter = name[len("shift+"):].upper()
                self.call("Input.dispatchKeyEvent", type="rawKeyDown", key="Shift",
                          code="ShiftLeft", windowsVirtualKeyCode=16, modifiers=8)
                self.press(letter, "Key" + letter, ord(letter), text=letter, modifiers=8)
                self.call("Input.dispatchKeyEvent", type="keyUp", key="Shift", code="ShiftLeft",
                          windowsVirtualKeyCode=16)
            else:
                check(len(name) == 1 and name.isalpha(), "no such key: %s" % name)
                typed = name.upper() if self.caps_lock else name
                self.press(typed, "Key" + name.upper(), ord(name.upper()), text=typed)
            time.sleep(0.04)

    def key_down(self, letter, repeat=False):
        """A letter's key goes down, or, held, repeats as a browser repeats a held key: another
        key-down with no key-up between."""
        key = letter.upper() if self.caps_lock else letter
        self.call("Input.dispatchKeyEvent", type="keyDown", key=key, code="Key" + letter.upper(),
                  windowsVirtualKeyCode=ord(letter.upper()),
                  nativeVirtualKeyCode=ord(letter.upper()), text=key, unmodifiedText=letter,
                  autoRepeat=repeat)

    def key_up(self, letter):
        key = letter.upper() if self.caps_lock else letter
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code="Key" + letter.upper(),
                  windowsVirtualKeyCode=ord(letter.upper()),
                  nativeVirtualKeyCode=ord(letter.upper()))

    def press(self, key, code, key_code, text=None, modifiers=0):
        """One key down and up; a key that types text sends it with the key-down."""
        down = dict(type="keyDown" if text else "rawKeyDown", key=key, code=code,
                    windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code,
                    modifiers=modifiers)
        if text:
            down.update(text=text, unmodifiedText=text.lower())
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=key_code, nativeVirtualKeyCode=key_code,
                  modifiers=modifiers)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def console_problems(self):
        """Errors and warnings the page, its scripts or the browser logged, and exceptions
        thrown in the page."""
        problems = []
        for event in self.events:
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
        """Every address the page asked for."""
        return [event["params"]["request"]["url"] for event in self.events
                if event["method"] == "Network.requestWillBeSent"]


ENGINES = {"chromium": ChromiumEngine, "firefox": FirefoxEngine, "webkit": WebKitEngine}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the site's folder, as scripts/play-web does, without a log line per request."""

    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):
        pass


# For an engine whose protocol cannot add a script before the page's own (classic WebDriver),
# the test's server does: a page asked for with this query gets START_FILE, the test's start
# scripts, as its first script. The service worker caches the site without the query, so what it
# holds is the site as built.
START_QUERY = "keyfall-test-start"
START_FILE = "keyfall-test-start.js"
PAGE_SCRIPT = '<script src="keyfall.js"></script>'


class SiteHandler(QuietHandler):
    """Serves the site of one Page, with its served start scripts."""

    def __init__(self, *args, page, **kwargs):
        self.page = page
        super().__init__(*args, **kwargs)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        scripts = self.page.served_start_scripts
        if scripts and path == "/" + START_FILE:
            self.answer("text/javascript", "\n".join(scripts))
        elif scripts and query == START_QUERY and path.endswith(".html"):
            with open(os.path.join(self.directory, path.lstrip("/")), encoding="utf-8") as page:
                text = page.read()
            if text.count(PAGE_SCRIPT) != 1:
                self.send_error(500, "the page does not load keyfall.js once")
                return
            self.answer("text/html", text.replace(
                PAGE_SCRIPT, '<script src="%s"></script>%s' % (START_FILE, PAGE_SCRIPT)))
        else:
            super().do_GET()

    def answer(self, kind, text):
        data = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind + "; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(data)


class Page:
    """A served copy of the site and a browser with the game's page on it: the game of the
    shared scenarios, and what the page's own tests look at. Ending it ends both and removes
    their folder, keeping the pictures and a screenshot when a test failed."""

    # A page has no window of its own to close.
    closable = False
    # After a stall the first frame makes up every missed step.
    makes_up_within = 0.3
    # The page's clock starts with the document.
    started = 0.0

    def __init__(self, driver, name, site):
        self.driver = driver
        self.name = name
        self.site = site
        self.folder = tempfile.mkdtemp(prefix="keyfall-web-%s-" % name)
        self.looks = 0
        self.reader = LetterReader(driver.tool, driver.font, "serve-files")
        self.server = None
        self.engine = ENGINES[driver.engine](driver.binary)
        self.served_start_scripts = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def __enter__(self):
        for needed in SITE_FILES:
            check(os.path.exists(os.path.join(self.site, needed)),
                  "%s has no %s: build the site with scripts/build-web" % (self.site, needed))
        handler = functools.partial(SiteHandler, page=self, directory=self.site)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        try:
            self.engine.start(self.folder)
            self.add_start_script(PRESENT_TIMES)
        except BaseException as error:
            self.__exit__(type(error), error, None)
            raise
        return self

    def add_start_script(self, source):
        """Runs source in every page of the site before the page's own scripts: added through
        the engine's protocol, or else served by the test's server as the page's first script."""
        try:
            self.engine.add_start_script(source)
        except NotAvailable:
            self.served_start_scripts.append(source)

    def open(self, name="index.html"):
        """Loads a page of the site and waits for its load event."""
        query = "?" + START_QUERY if self.served_start_scripts else ""
        self.engine.navigate("%s/%s%s" % (self.origin, name, query))

    def evaluate(self, expression):
        return self.engine.evaluate(expression)

    def state(self):
        return self.evaluate(PAGE_STATE)

    # The game, as the shared scenarios play it.

    def now(self):
        """The page's clock, in seconds."""
        return self.evaluate("performance.now()") / 1000

    def look(self, label="look"):
        """The canvas's pixels read by the letter reader, with the moment on the page's clock
        whose game they show."""
        grab = self.evaluate(GRAB_CANVAS)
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
        view = self.reader.read("read", picture)
        check(view is not None, "the letter reader could not read %s" % picture)
        view.time = grab["time"] / 1000
        return view

    def key(self, *names):
        self.engine.keys(*names)

    def running(self):
        return self.state()["offer"] is None

    def describe(self):
        """How the game is, for a failure's message."""
        state = self.state()
        return "runs" if state["offer"] is None else "has ended: the page offers %s [%s]" % (
            state["offer"], state["button"])

    def check_window(self):
        """The canvas: 800 x 600 pixels, shown at that size."""
        state = self.state()
        check(state["canvas"] == list(WINDOW_SIZE) * 2 and state["ratio"] == 1,
              "the canvas is %s at a pixel ratio of %s, not 800 x 600" % (
                  state["canvas"], state["ratio"]))

    def focus(self):
        """Gives the canvas the keyboard as a player does, with a click on it, after taking it
        away; the click must give it the keyboard."""
        self.evaluate("document.activeElement.blur()")
        check(self.state()["focused"] != "canvas", "the canvas kept the focus")
        self.engine.click(WINDOW_SIZE[0] // 2, WINDOW_SIZE[1] // 2)
        check(self.state()["focused"] == "canvas",
              "a click on the canvas does not give it the keyboard")

    def hold_key(self, key, repeats):
        """Holds the letter's key down, repeating some 25 times a second, until release_key."""
        self.engine.key_down(key)
        self.repeat_key(key, repeats)

    def repeat_key(self, key, repeats):
        for _ in range(repeats):
            time.sleep(0.04)
            self.engine.key_down(key, repeat=True)

    def release_key(self, key):
        self.engine.key_up(key)

    def wait_offer(self, timeout, what):
        """Waits for the page's offer that follows the game; returns the page's state then."""
        def offered():
            return self.state()["offer"] is not None
        wait_until(offered, timeout, what, every=POLL_EVERY)
        return self.state()

    def wait_end(self, timeout, when):
        """Waits for the game to end as a finished game ends: the page offers a new game.
        Returns the moment the offer was seen, on the page's clock."""
        state = self.wait_offer(timeout, "%s: no offer of a new game" % when)
        check(state["button"] == "New game", "%s: the page offers %s, not a new game" % (
            when, state["button"]))
        log("%s: the page offers: %s [%s]" % (when, state["offer"], state["button"]))
        return state["time"]

    def check_quiet(self, when):
        try:
            problems = self.engine.console_problems()
        except NotAvailable as reason:
            log("%s: the console check is left out on %s: %s" % (when, self.driver.engine,
                                                                  reason))
            return
        check(problems == [], "%s: the page logged problems: %s" % (when, problems))

    def stall(self, seconds):
        held = self.evaluate(HOLD_MAIN_THREAD % (seconds * 1000))
        log("the main thread was held for %.2f s" % held)

    def wait_failure(self, dismiss):
        """For a program that cannot start: the page shows its line in place of the game and
        offers to try again. Returns the program's lines shown."""
        state = self.wait_offer(15, "nothing shown on the page")
        log("the page shows: %s [%s]" % (state["offer"], state["button"]))
        check(state["button"] == "Try again", "the page offers %s" % state["button"])
        return [line for line in [state["offer"]] if line.startswith("keyfall: ")]

    def __exit__(self, kind, error, trace):
        if kind is not None and self.engine.process is not None:
            with contextlib.suppress(Exception):
                self.engine.screenshot(self.path("page.png"))
        self.engine.stop()
        self.reader.close()
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
        if kind is None:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            log("%s: pictures and logs kept in %s" % (self.name, self.folder))
        return False


class BrowserDriver:
    """The site played in a browser engine (ENGINES) run from binary."""

    name = "browser"

    def __init__(self, site, tool, font, binary, engine="chromium"):
        self.site = site
        self.tool = tool
        self.font = font
        self.binary = binary
        self.engine = engine

    def page(self, name, site=None):
        return Page(self, name, site or self.site)

    @contextlib.contextmanager
    def game(self, name):
        """The page loaded, its canvas given the keyboard as a player gives it."""
        with self.page(name) as page:
            page.open()
            # The page gives the canvas the keyboard once the program runs (page_tests.py
            # checks that); only then can the test take it away.
            wait_until(lambda: page.state()["focused"] == "canvas", 10,
                       "the canvas did not get the keyboard")
            page.focus()
            yield page

    def left_out(self, case):
        """The page's font is the data package keyfall.data, which the page's loader checks for
        its size before the program starts: only damage that keeps the size reaches the
        program."""
        if case.name == "damaged font file":
            return None
        if case.name == "full copy":
            return "the control of the desktop's copies: every other test plays the site as built"
        if case.user is not None or case.display is not True:
            return "a page has no user or display of its own"
        return "the data package's loader refuses a font of another size before the program starts"

    @contextlib.contextmanager
    def broken_game(self, case):
        """A copy of the site whose font data the case has made."""
        site = tempfile.mkdtemp(prefix="keyfall-web-site-")
        try:
            for name in SITE_FILES:
                shutil.copy(os.path.join(self.site, name), site)
            data = os.path.join(site, "keyfall.data")
            check(open(data, "rb").read() == open(self.font, "rb").read(),
                  "keyfall.data is not the font alone; the font cannot be damaged")
            case.font_setup(data, self.font)
            with self.page("start_up_failures", site) as page:
                page.open()
                yield page
        finally:
            shutil.rmtree(site, ignore_errors=True)
