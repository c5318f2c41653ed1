"""browser.py: the drivers of the browser build, one for each engine (chromium, firefox, webkit):
the site that scripts/build-web fills, served on 127.0.0.1 by the test and played in a browser.
The page is observed as a player sees it: the canvas's pixels (read by the letter reader's
serve-files), the page's elements, and, through the test's start script, what the page wrote to
its console and every policy report; the test's server sees every file the page fetches. Times
come from the page's own clock (performance.now, which SDL's tick count also reads), so that the
delay of the browser's round trips never counts as the game's.

An engine (ChromiumEngine here, FirefoxEngine and WebKitEngine in engines.py) gives start(folder),
navigate(url), loads(), wait_load(loaded), evaluate(expression), screenshot(path), keys(*names),
key_down(letter, repeat), key_up(letter), click(x, y), collect_garbage(), heap_figures(),
games_in_a_row and stop(), and add_start_script(source) where its protocol can add a script
before the page's own (adds_start_scripts). A Page wraps one,
for the shared scenarios (a harness.Game) and for the page's own tests (page_tests.py,
page_checks.py).
"""

import base64
import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
import zlib

import sys

import displays
import harness
from engines import Engine, FirefoxEngine, WebKitEngine
from harness import LetterReader, WINDOW_SIZE, check, log, still_running, wait_until

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "web"))
import make_site  # noqa: E402
import site_server  # noqa: E402

# The service worker's source, which a build writes into the site for the site's files.
WORKER_SOURCE = os.path.join(ROOT, "web", "keyfall-sw.js")

# The files of the site; the page may fetch nothing else, and nothing from anywhere else. The
# page itself loads the first five (PAGE_FILES); the browser may fetch the app manifest and an
# icon of it (as Chromium does to see whether the page can be installed), and the service worker
# caches them all.
SITE_FILES = ["index.html", "keyfall.svg", "keyfall.js", "keyfall.wasm", "keyfall.data",
              "keyfall.webmanifest", "keyfall-192.png", "keyfall-512.png", "keyfall-sw.js"]
PAGE_FILES = SITE_FILES[:5]
# The page's end is seen by asking it this often, in seconds.
POLL_EVERY = 0.02

# Added before the page's own scripts, in every engine:
# - when SDL finished copying the last two frames to the canvas (putImageData, once per
#   presented frame). A frame draws the game as the frame before it left it (the rules' step
#   comes after the drawing, and the steps still due after the copy), so a picture shows the
#   game at the moment the present before its own ended: a large canvas takes a while to copy.
#   On a loaded machine the browser may skip frames for a tenth of a second and more: the
#   moment the picture is taken would then be off by as much;
# - what the page reports as a problem: console.error, console.warn and failed console.assert,
#   errors thrown or of a file that did not load (window's error event), promises rejected
#   unhandled, and Content-Security-Policy reports, which are also kept apart;
# - the moment the page offers a new game, watched from the document's start, so that a slow
#   round trip of the protocol on a loaded machine does not count as lateness of the game; null
#   again while the next game runs in the same page.
START_SCRIPT = """(() => {
    const presents = {last: null, before: null};
    window.keyfallTestPresents = presents;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function(...args) {
        const result = put.apply(this, args);
        presents.before = presents.last;
        presents.last = performance.now();
        return result;
    };
    const problems = [];
    const violations = [];
    window.keyfallTestProblems = problems;
    window.keyfallTestViolations = violations;
    const text = args => args.map(arg => String(arg)).join(' ');
    for (const level of ['error', 'warn']) {
        const original = console[level];
        console[level] = function(...args) {
            problems.push('console.' + level + ': ' + text(args));
            return original.apply(this, args);
        };
    }
    const assert = console.assert;
    console.assert = function(condition, ...args) {
        if (!condition) {
            problems.push('console.assert: ' + text(args));
        }
        return assert.apply(this, [condition, ...args]);
    };
    window.addEventListener('error', event => {
        const target = event.target;
        problems.push(target && target !== window ?
            'not loaded: ' + (target.src || target.href || target.tagName) :
            'error: ' + event.message + ' at ' + event.filename + ':' + event.lineno);
    }, true);
    window.addEventListener('unhandledrejection', event => {
        problems.push('unhandled rejection: ' + String(event.reason));
    });
    document.addEventListener('securitypolicyviolation', event => {
        const report = event.violatedDirective + ' ' + event.blockedURI;
        violations.push(report);
        problems.push('policy: ' + report);
    });
    window.keyfallTestOffered = null;
    document.addEventListener('DOMContentLoaded', () => {
        const after = document.getElementById('after');
        new MutationObserver(() => {
            if (after.hidden) {
                window.keyfallTestOffered = null;
            } else if (window.keyfallTestOffered === null) {
                window.keyfallTestOffered = performance.now() / 1000;
            }
        }).observe(after, {attributes: true});
    });
})();"""

# The canvas's pixels, packed in the page (mostly white, they shrink a hundredfold), as a
# browser's protocol is slow to carry megabytes of text; read through copies, so that the game's
# own canvas is never read back. One copy for each of the sizes given, all of the same frame: a
# size of null is the canvas's own, any other resamples the canvas to it (the letter reader reads
# the game in its own units, 800 x 600).
GRAB_CANVAS = """(async (sizes) => {
    const canvas = document.getElementById('canvas');
    const presents = window.keyfallTestPresents;
    const time = presents.before ?? presents.last ?? performance.now();
    // Every copy is taken before the first wait, while the canvas holds the one frame.
    const copies = sizes.map(size => {
        const width = size && canvas.width > 0 ? size[0] : canvas.width;
        const height = size && canvas.height > 0 ? size[1] : canvas.height;
        if (width === 0 || height === 0) {
            return {width: width, height: height, rgba: null};
        }
        const copy = new OffscreenCanvas(width, height).getContext('2d',
                                                                   {willReadFrequently: true});
        copy.imageSmoothingQuality = 'high';
        copy.drawImage(canvas, 0, 0, width, height);
        return {width: width, height: height, rgba: copy.getImageData(0, 0, width, height).data};
    });
    const pictures = [];
    for (const copy of copies) {
        if (copy.rgba === null) {
            pictures.push({width: copy.width, height: copy.height, rgba: ''});
            continue;
        }
        const packed = new Uint8Array(await new Response(new Blob([copy.rgba]).stream()
            .pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
        let text = '';
        for (let i = 0; i < packed.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, packed.subarray(i, i + 0x8000));
        }
        pictures.push({width: copy.width, height: copy.height, rgba: btoa(text)});
    }
    return {time: time, pictures: pictures};
})(%s)"""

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
        # Chromium's density setting, which a high-density screen gives it.
        scale = ["--force-device-scale-factor=%g" % self.scale] if self.scale != 1 else []
        with open(log_path, "wb") as log_file:
            self.process = subprocess.Popen(
                [self.binary] + self.FLAGS + scale + ["--user-data-dir=" + profile,
                                                      "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                start_new_session=True, preexec_fn=displays.die_with_parent)
        # Chromium writes the port it chose into the profile once it listens.
        port_file = os.path.join(profile, "DevToolsActivePort")

        def listening():
            return os.path.exists(port_file) and open(port_file).read().count("\n") >= 1
        wait_until(listening, 30, "Chromium did not listen", alive=still_running(
            self.process, "Chromium", "it listened", lambda: "see %s" % log_path))
        port = int(open(port_file).read().split()[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as answer:
            targets = json.load(answer)
        page = [target for target in targets if target["type"] == "page"]
        check(page, "Chromium has no page: %s" % targets)
        self.socket = websocket.create_connection(page[0]["webSocketDebuggerUrl"], timeout=30,
                                                  suppress_origin=True,
                                                  skip_utf8_validation=True)
        self.call("Page.enable")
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

    # Games played in a row in one page by page_tests.games_in_a_row.
    games_in_a_row = 10

    def collect_garbage(self):
        """A full garbage collection of the page's heap, as DevTools' memory panel makes one."""
        self.call("HeapProfiler.collectGarbage")

    def heap_figures(self):
        """What DevTools reports of the page's memory: the JS heap's bytes in use and the
        event listeners of the page's documents."""
        return {"js": self.call("Runtime.getHeapUsage")["usedSize"],
                "listeners": self.call("Memory.getDOMCounters")["jsEventListeners"]}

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
                self.key_event("rawKeyDown", "Shift", "ShiftLeft", 16, modifiers=8)
                self.press(letter, "Key" + letter, ord(letter), text=letter, modifiers=8)
                self.key_event("keyUp", "Shift", "ShiftLeft", 16)
            else:
                check(len(name) == 1 and name.isalpha(), "no such key: %s" % name)
                typed = name.upper() if self.caps_lock else name
                self.press(typed, "Key" + name.upper(), ord(name.upper()), text=typed)
            time.sleep(0.04)

    def key_event(self, kind, key, code, key_code, text=None, modifiers=0, repeat=False):
        """One key event as the system hands it to the browser: kind "keyDown" typing text,
        "rawKeyDown" typing none (a key that types nothing, or whose text an input method
        sends apart) or "keyUp"; key_code is the Windows virtual key code (229 for a key an
        input method takes, with key "Unidentified"), repeat a held key's repeat."""
        event = dict(type=kind, key=key, code=code, windowsVirtualKeyCode=key_code,
                     nativeVirtualKeyCode=key_code, modifiers=modifiers, autoRepeat=repeat)
        if text is not None:
            event.update(text=text, unmodifiedText=text.lower())
        self.call("Input.dispatchKeyEvent", **event)

    def letter_event(self, kind, letter, repeat=False):
        """key_event for a letter's own key: letter as typed (a capital with Caps Lock on),
        typed as text by a "keyDown"."""
        key = letter.upper() if self.caps_lock else letter
        self.key_event(kind, key, "Key" + letter.upper(), ord(letter.upper()),
                       text=key if kind == "keyDown" else None, repeat=repeat)

    def key_down(self, letter, repeat=False):
        """A letter's key goes down, or, held, repeats as a browser repeats a held key: another
        key-down with no key-up between."""
        self.letter_event("keyDown", letter, repeat)

    def key_up(self, letter):
        self.letter_event("keyUp", letter)

    def press(self, key, code, key_code, text=None, modifiers=0):
        """One key down and up; a key that types text sends it with the key-down."""
        self.key_event("keyDown" if text else "rawKeyDown", key, code, key_code, text=text,
                       modifiers=modifiers)
        self.key_event("keyUp", key, code, key_code, modifiers=modifiers)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def set_viewport(self, width, height, mobile=False):
        """The page's viewport becomes width x height CSS pixels, as in a resized window, laid
        out as on a mobile device or not, at the screen's own density (the engine's scale, set
        as Chromium starts: the emulated densities of DevTools' device mode draw at that density
        but give the page's ResizeObserver the CSS size, as no real screen does)."""
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=0, mobile=mobile)

    # A phone or tablet, emulated as DevTools' device mode does: no device is involved.

    def emulate_phone(self, width, height):
        """Shows the page as a phone's browser does: a viewport of width x height CSS pixels,
        laid out as on a mobile device, and a touch screen in place of the mouse. Called again,
        the viewport changes as when the on-screen keyboard opens or the phone is turned."""
        self.set_viewport(width, height, mobile=True)
        self.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def tap(self, x, y):
        """A finger's tap at x, y CSS pixels of the viewport."""
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def insert_text(self, text):
        """Text typed as an on-screen keyboard types it: into the focused element, with no key
        event at all."""
        self.call("Input.insertText", text=text)

    def compose(self, text, replacing=None):
        """Sets the text of an input method's composition in the focused element, as a keyboard
        that composes words shows the word typed so far, the caret at its end; replacing
        (start, end) is the field's text the composition takes over, as a keyboard marks a word
        already there as its composition. Input.insertText commits it."""
        span = {} if replacing is None else dict(replacementStart=replacing[0],
                                                 replacementEnd=replacing[1])
        self.call("Input.imeSetComposition", text=text, selectionStart=len(text),
                  selectionEnd=len(text), **span)


ENGINES = {"chromium": ChromiumEngine, "firefox": FirefoxEngine, "webkit": WebKitEngine}


class SiteHandler(site_server.SiteFiles):
    """Serves the site of one Page as scripts/play-web serves a site, noting each file asked
    for, without a log line per request."""

    def __init__(self, *args, page, **kwargs):
        self.page = page
        super().__init__(*args, **kwargs)

    def do_GET(self):
        self.page.fetched.append(self.path.partition("?")[0].lstrip("/"))
        super().do_GET()

    def log_message(self, *args):
        pass


# For an engine whose protocol cannot add a script before the page's own (classic WebDriver),
# the page's copy of the site carries the start scripts as a file of its own, START_FILE, loaded
# before the page's script, and a service worker written for it as a build writes one: the page
# has them online and offline alike.
START_FILE = "keyfall-test-start.js"
PAGE_SCRIPT = '<script src="keyfall.js"></script>'


class Page(harness.Game):
    """A served copy of the site and a browser with the game's page on it: the game of the
    shared scenarios, and what the page's own tests look at. Ending it ends both and removes
    their folder, keeping the pictures and a screenshot when a test failed."""

    closable = False
    # After a stall the first frame makes up every missed step.
    makes_up_within = 0.3
    # The page's clock starts with the document.
    started = 0.0

    def __init__(self, driver, name, site):
        self.driver = driver
        self.name = name
        self.folder = tempfile.mkdtemp(prefix="keyfall-web-%s-" % name)
        # The page's own copy of the site, which a test may change while it is served.
        self.site = self.path("site")
        self.source = site
        self.looks = 0
        self.reader = LetterReader(driver.tool, driver.font, "serve-files")
        self.server = None
        self.engine = ENGINES[driver.name](driver.binary)
        self.engine.scale = driver.scale
        # Keys as the player types them (key(names) calls it with the names), where not the
        # engine's hardware keys: the text an on-screen keyboard types.
        self.typist = None
        self.start_scripts = []
        # Every file the page and the browser asked the server for, in order.
        self.fetched = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def __enter__(self):
        for needed in SITE_FILES:
            check(os.path.exists(os.path.join(self.source, needed)),
                  "%s has no %s: build the site with scripts/build-web" % (self.source, needed))
        shutil.copytree(self.source, self.site)
        self.server = site_server.serve(self.site, handler=SiteHandler, page=self)
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        try:
            self.engine.start(self.folder)
            self.add_start_script(START_SCRIPT)
        except BaseException as error:
            self.__exit__(type(error), error, None)
            raise
        return self

    def add_start_script(self, source):
        """Runs source in every page of the site before the page's own scripts: added through
        the engine's protocol, or else written into the site (START_FILE)."""
        if self.engine.adds_start_scripts:
            self.engine.add_start_script(source)
            return
        self.start_scripts.append(source)
        page = os.path.join(self.site, "index.html")
        with open(page, encoding="utf-8") as source_file:
            text = source_file.read()
        tag = '<script src="%s"></script>' % START_FILE
        if tag not in text:
            check(text.count(PAGE_SCRIPT) == 1, "the page does not load keyfall.js once")
            with open(page, "w", encoding="utf-8") as out:
                out.write(text.replace(PAGE_SCRIPT, tag + PAGE_SCRIPT))
        with open(os.path.join(self.site, START_FILE), "w", encoding="utf-8") as out:
            out.write("\n".join(self.start_scripts))
        make_site.write_worker(self.site, WORKER_SOURCE)

    def site_files(self):
        """The files the site's folder is to hold: the site's, and START_FILE where it has it."""
        return SITE_FILES + ([START_FILE] if self.start_scripts else [])

    def open(self, name="index.html"):
        """Loads a page of the site and waits for its load event."""
        self.engine.navigate("%s/%s" % (self.origin, name))

    def stop_serving(self):
        """Stops the server for good, as when the network is gone: a connection is refused."""
        self.server.shutdown()
        self.server.server_close()
        self.server = None
        try:
            urllib.request.urlopen(self.origin + "/index.html", timeout=5).close()
            answered = "an answer"
        except urllib.error.HTTPError as error:
            answered = "an answer with status %d" % error.code
        except urllib.error.URLError as error:
            if isinstance(error.reason, ConnectionRefusedError):
                return
            answered = repr(error.reason)
        raise harness.Failure("the stopped server's address %s gave %s, not a refused "
                              "connection" % (self.origin, answered))

    def evaluate(self, expression):
        return self.engine.evaluate(expression)

    def state(self):
        return self.evaluate(PAGE_STATE)

    # The game, as the shared scenarios play it.

    def now(self):
        """The page's clock, in seconds."""
        return self.evaluate("performance.now()") / 1000

    def grab(self, sizes):
        """The canvas's pixels in one copy for each of sizes ((width, height), or None for the
        canvas's own), all of one frame: a list of (width, height, RGB bytes row by row), and
        the moment on the page's clock whose game they show."""
        grab = self.evaluate(GRAB_CANVAS % json.dumps(sizes))
        pictures = []
        for picture in grab["pictures"]:
            check(picture["width"] > 0 and picture["height"] > 0,
                  "the canvas is empty: the program has closed its window")
            rgba = zlib.decompress(base64.b64decode(picture["rgba"]))
            check(len(rgba) == picture["width"] * picture["height"] * 4,
                  "the canvas's pixels arrived incomplete")
            rgb = bytearray(len(rgba) // 4 * 3)
            for channel in range(3):
                rgb[channel::3] = rgba[channel::4]
            pictures.append((picture["width"], picture["height"], rgb))
        return pictures, grab["time"]

    def read(self, picture, label):
        """The letter reader's view of a picture (width, height, RGB bytes) in the game's
        units."""
        width, height, rgb = picture
        self.looks += 1
        path = self.path("%03d-%s.ppm" % (self.looks, label))
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)
        view = self.reader.read("read", path)
        check(view is not None, "the letter reader could not read %s" % path)
        return view

    def look(self, label="look", own_pixels=False):
        """The canvas's pixels read by the letter reader, resampled to the game's 800 x 600
        units or in its own pixels, with the moment on the page's clock whose game they
        show."""
        pictures, moment = self.grab([None if own_pixels else WINDOW_SIZE])
        view = self.read(pictures[0], label)
        view.time = moment / 1000
        return view

    def key(self, *names):
        (self.typist or self.engine.keys)(*names)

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
        Returns the moment the offer appeared, on the page's clock, as the start script saw it
        in the page."""
        self.wait_offer(timeout, "%s: no offer of a new game" % when)
        state = self.evaluate("""({offered: window.keyfallTestOffered,
            button: document.getElementById('again').textContent,
            offer: document.getElementById('message').textContent})""")
        check(state["button"] == "New game", "%s: the page offers %s, not a new game" % (
            when, state["button"]))
        check(state["offered"] is not None, "%s: the offer appeared unseen by the page's start "
              "script" % when)
        log("%s: the page offers: %s [%s]" % (when, state["offer"], state["button"]))
        return state["offered"]

    def check_quiet(self, when):
        """Nothing the start script counts as a problem, in this document."""
        problems = self.evaluate("window.keyfallTestProblems")
        check(problems == [], "%s: the page reported problems: %s" % (when, problems))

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


class BrowserDriver(harness.Driver):
    """The site played in the browser engine name (ENGINES) run from binary."""

    def __init__(self, name, site, tool, font, binary, scale=1):
        self.name = name
        self.site = site
        self.tool = tool
        self.font = font
        self.binary = binary
        # The device's pixels per CSS pixel (window.devicePixelRatio) the engine is started at.
        self.scale = scale

    def page(self, name):
        """A page on its own copy of the driver's site, not yet opened."""
        return Page(self, name, self.site)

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

    @contextlib.contextmanager
    def broken_game(self, case):
        """The page on a copy of the site whose font data the case has made."""
        with self.page("start_up_failures") as page:
            data = os.path.join(page.site, "keyfall.data")
            check(open(data, "rb").read() == open(self.font, "rb").read(),
                  "keyfall.data is not the font alone; the font cannot be damaged")
            case.font_setup(data, self.font)
            page.open()
            yield page


# One driver for each engine; --browser names another binary than Debian's.
for engine_name, test_prefix in (("chromium", "web"), ("firefox", "web-firefox"),
                                 ("webkit", "web-webkit")):
    harness.driver(engine_name, test_prefix, "web",
                   lambda options, tool, font, engine=engine_name: BrowserDriver(
                       engine, os.path.abspath(options.site), tool, font,
                       options.browser or ENGINES[engine].BINARY), ["--site", "--browser"], 30)
