"""engines.py: the browser engines besides Chromium behind browser.py's Page: Firefox ESR through
its own WebDriver BiDi endpoint, and WebKitGTK (the engine family of Safari) through
WebKitWebDriver's classic W3C WebDriver over HTTP, in an Xvfb of its own. Both take the same W3C
input actions, built here once. What an engine cannot do is declared where the tests are (each
test's left_out); asked for anyway, the engine fails the test.
"""

import base64
import json
import os
import re
import struct
import subprocess
import time
import urllib.error
import urllib.request

import displays
from harness import Failure, check, still_running, wait_until

# How long a browser may take to start and to load the page.
START_TIME = 60
LOAD_TIME = 30
# The WebDriver key codes (the W3C key table) of Shift and of the main Enter key (its "Return":
# key Enter, code Enter; its "Enter" is the keypad's).
SHIFT = "\ue008"
ENTER = "\ue006"


class Engine:
    """What every engine keeps: the browser binary and process, and for an engine with a protocol
    connection (DevTools, WebDriver BiDi) the socket, the last call's id and the events that came
    meanwhile. Subclasses give BINARY (the browser as Debian 12 installs it), loads() and
    evaluate(expression)."""

    # Whether the protocol can add a script that runs before the page's own (add_start_script).
    adds_start_scripts = True
    # Device pixels per CSS pixel, as the screen's density sets it (BrowserDriver's scale, or a
    # test's own): set before start, where the engine has a setting of its own for it (each
    # engine's start says which).
    scale = 1

    def __init__(self, binary):
        self.binary = binary
        self.process = None
        self.socket = None
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        """Sends a call over the protocol connection and returns its answer's result; the events
        that arrive meanwhile are kept. The engine says which messages are events and what an
        answer's error is (answer_error, is_event)."""
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                error = self.answer_error(message)
                if error:
                    raise Failure("%s failed: %s" % (method, error))
                return message["result"]
            if self.is_event(message):
                self.events.append(message)

    def wait_load(self, loaded):
        """Waits until more than loaded documents have loaded."""
        def more():
            self.evaluate("1")
            return self.loads() > loaded
        wait_until(more, LOAD_TIME, "the page did not load")

    def stop(self):
        if self.socket is not None:
            self.socket.close()
        if self.process is not None:
            displays.end_process(self.process)


class W3CActions(Engine):
    """Keys and clicks as W3C input actions, which WebDriver BiDi's input.performActions and
    classic WebDriver's /actions both take; the protocol's perform(actions) sends them. The
    input state (keys held) lasts between calls, so a key-down of a key already down is sent as
    a repeat, as WebDriver's dispatch marks it."""

    caps_lock = False
    # Games played in a row in one page by page_tests.games_in_a_row: fewer than in Chromium,
    # as each of this protocol's round trips takes longer, and three games already show a run
    # of the program that outlives its game.
    games_in_a_row = 3

    def collect_garbage(self):
        """WebDriver cannot ask the engine for a collection: the page makes garbage, 1 GB in
        short-lived buffers written through, which the engine's heap and allocator count."""
        self.evaluate("""(() => {
            for (let i = 0; i < 64; ++i) {
                new Uint8Array(16 << 20).fill(1);
            }
        })()""")

    def heap_figures(self):
        """WebDriver reports nothing of the page's memory."""
        return {}

    def keys(self, *names):
        """"a", "shift+a", "Caps_Lock", "Enter", pressed and released as a player does.

        WebDriver's key table has no Caps Lock, and a key value is what the key types: with Caps
        Lock on the letter's key is sent as its capital, and the Caps Lock key itself is not
        sent. Firefox and WebKitGTK both deliver that as key "A", code KeyA, shiftKey false, as
        a real key with Caps Lock on, but with getModifierState('CapsLock') false."""
        for name in names:
            if name == "Caps_Lock":
                self.caps_lock = not self.caps_lock
                continue
            if name == "Enter":
                keys = [ENTER]
            elif name.startswith("shift+"):
                keys = [SHIFT, name[len("shift+"):].upper()]
            else:
                check(len(name) == 1 and name.isalpha(), "no such key: %s" % name)
                keys = [self.typed(name)]
            self.perform([self.key_actions(
                [{"type": "keyDown", "value": key} for key in keys] +
                [{"type": "keyUp", "value": key} for key in reversed(keys)])])
            time.sleep(0.04)

    def typed(self, letter):
        return letter.upper() if self.caps_lock else letter

    def key_down(self, letter, repeat=False):
        """repeat needs nothing more: the key is still down, so WebDriver marks it a repeat."""
        self.perform([self.key_actions([{"type": "keyDown", "value": self.typed(letter)}])])

    def key_up(self, letter):
        self.perform([self.key_actions([{"type": "keyUp", "value": self.typed(letter)}])])

    def click(self, x, y):
        self.perform([{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                       "actions": [{"type": "pointerMove", "x": x, "y": y},
                                   {"type": "pointerDown", "button": 0},
                                   {"type": "pointerUp", "button": 0}]}])

    @staticmethod
    def key_actions(actions):
        return {"type": "key", "id": "keyboard", "actions": actions}


def screenshot_size(encoded):
    """The width and height in pixels of a screenshot that a protocol answered with: a PNG file
    in base64, whose first chunk, IHDR, starts with them."""
    return list(struct.unpack(">II", base64.b64decode(encoded)[16:24]))


def remote_value(value):
    """A WebDriver BiDi remote value as the Python value it serialises."""
    kind = value["type"]
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return value["value"]
    if kind == "number":
        number = value["value"]
        return float(number) if isinstance(number, str) else number
    if kind == "array":
        return [remote_value(item) for item in value["value"]]
    if kind == "object":
        return {key: remote_value(item) for key, item in value["value"]}
    raise Failure("the page returned a %s, which the test cannot read" % kind)


class FirefoxEngine(W3CActions):
    """Headless Firefox ESR with one tab, driven through WebDriver BiDi: calls wait for their
    answer, and the events that arrive meanwhile are kept for the test to look at."""

    # Debian's Firefox ESR.
    BINARY = "/usr/bin/firefox-esr"

    def __init__(self, binary):
        super().__init__(binary)
        self.context = None

    def start(self, folder):
        import websocket
        profile = os.path.join(folder, "profile")
        os.makedirs(profile)
        # Nothing of Firefox's own goes to the network.
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            for name, value in (("app.update.enabled", "false"),
                                ("browser.shell.checkDefaultBrowser", "false"),
                                ("datareporting.policy.dataSubmissionEnabled", "false"),
                                ("toolkit.telemetry.enabled", "false"),
                                ("network.captive-portal-service.enabled", "false"),
                                ("browser.safebrowsing.malware.enabled", "false"),
                                ("browser.safebrowsing.phishing.enabled", "false")):
                prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), value))
            # Firefox's own density setting, which a high-density screen gives it: a string.
            if self.scale != 1:
                prefs.write('user_pref("layout.css.devPixelsPerPx", "%g");\n' % self.scale)
        log_path = os.path.join(folder, "firefox.log")
        # Firefox writes into HOME, which must be writable.
        env = dict(displays.clean_environment(), HOME=folder, MOZ_HEADLESS="1")
        with open(log_path, "wb") as log_file:
            self.process = subprocess.Popen(
                [self.binary, "--headless", "--no-remote", "--profile", profile,
                 "--remote-debugging-port", "0", "about:blank"],
                env=env, stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                start_new_session=True, preexec_fn=displays.die_with_parent)
        address = []

        def listening():
            found = re.search(r"WebDriver BiDi listening on (ws://\S+)", open(log_path).read())
            if found:
                address.append(found.group(1))
            return bool(address)
        wait_until(listening, START_TIME, "Firefox did not listen", alive=still_running(
            self.process, "Firefox", "it listened", lambda: "see %s" % log_path))
        # The endpoint refuses a handshake that carries an Origin header.
        self.socket = websocket.create_connection(address[0].rstrip("/") + "/session",
                                                  timeout=60, suppress_origin=True,
                                                  skip_utf8_validation=True)
        self.call("session.new", capabilities={})
        self.context = self.call("browsingContext.getTree")["contexts"][0]["context"]
        self.call("session.subscribe", events=["browsingContext.load"])
        self.call("browsingContext.setViewport", context=self.context,
                  viewport={"width": 1000, "height": 800})

    @staticmethod
    def answer_error(message):
        if message.get("type") == "error":
            return "%s: %s" % (message.get("error"), message.get("message"))
        return None

    @staticmethod
    def is_event(message):
        return message.get("type") == "event"

    def add_start_script(self, source):
        """Runs source in every document before its own scripts."""
        self.call("script.addPreloadScript", functionDeclaration="() => {\n%s\n}" % source)

    def loads(self):
        return sum(event["method"] == "browsingContext.load" and
                   event["params"]["context"] == self.context for event in self.events)

    def navigate(self, url):
        loaded = self.loads()
        self.call("browsingContext.navigate", context=self.context, url=url, wait="none")
        self.wait_load(loaded)

    def evaluate(self, expression):
        result = self.call("script.evaluate", expression=expression,
                           target={"context": self.context}, awaitPromise=True,
                           resultOwnership="none",
                           serializationOptions={"maxObjectDepth": 8})
        check(result["type"] == "success",
              "the page threw on %s: %s" % (expression, result.get("exceptionDetails")))
        return remote_value(result["result"])

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.call("browsingContext.captureScreenshot",
                                                 context=self.context)["data"]))

    def perform(self, actions):
        self.call("input.performActions", context=self.context, actions=actions)

    def set_viewport(self, width, height):
        """The page's viewport becomes width x height CSS pixels, as in a resized window."""
        self.call("browsingContext.setViewport", context=self.context,
                  viewport={"width": width, "height": height})

    def keys(self, *names):
        # Declared in the tests: the button with the keyboard gets keydown, keypress and keyup
        # of Enter (and of Space), trusted, but no click follows, as it does from a real key.
        check("Enter" not in names, "Firefox's WebDriver keys do not activate a focused button")
        W3CActions.keys(self, *names)


class WebKitEngine(W3CActions):
    """WebKitGTK's MiniBrowser, run by WebKitWebDriver in an Xvfb and driven through classic W3C
    WebDriver over HTTP. Classic WebDriver answers requests only: it sends no events."""

    DRIVER = "/usr/bin/WebKitWebDriver"
    # The browser WebKitWebDriver runs: the MiniBrowser of Debian's libwebkit2gtk-4.1-0.
    BINARY = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

    def __init__(self, binary):
        super().__init__(binary)
        self.xvfb = None
        self.url = None
        # The documents seen loaded, by their time origin.
        self.documents = set()

    def start(self, folder):
        # GTK's scale, as a desktop at 200 % sets it: whole numbers only. The screen has room
        # for the browser's window at that scale.
        check(self.scale == int(self.scale), "GDK_SCALE takes whole scales only")
        self.xvfb, display = displays.start_xvfb(os.path.join(folder, "xvfb.log"),
                                                 screen="1400x1000x24", scale=self.scale)
        port = displays.free_port()
        log_path = os.path.join(folder, "webkitwebdriver.log")
        env = dict(displays.clean_environment(), DISPLAY=display, HOME=folder,
                   GDK_SCALE=str(int(self.scale)))
        with open(log_path, "wb") as log_file:
            self.process = subprocess.Popen(
                [self.DRIVER, "--host=127.0.0.1", "--port=%d" % port], env=env,
                stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file,
                start_new_session=True, preexec_fn=displays.die_with_parent)
        self.url = "http://127.0.0.1:%d" % port

        def listening():
            try:
                return self.request("GET", "/status")["ready"]
            except (urllib.error.URLError, ConnectionError):
                return False
        wait_until(listening, START_TIME, "WebKitWebDriver did not listen", alive=still_running(
            self.process, "WebKitWebDriver", "it listened", lambda: "see %s" % log_path))
        session = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation"]}}}})
        self.url += "/session/" + session["sessionId"]
        self.request("POST", "/window/rect", {"width": 1000, "height": 800})

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=120) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            raise Failure("%s %s failed: %s" % (method, path, error.read().decode()[:2000]))

    # Classic WebDriver runs scripts in a loaded page only: browser.py writes the start
    # scripts into the page's copy of the site instead.
    adds_start_scripts = False

    def loads(self):
        """How many documents have been seen loaded (classic WebDriver sends no load event:
        they are counted as evaluate sees them)."""
        return len(self.documents)

    def navigate(self, url):
        loaded = self.loads()
        self.request("POST", "/url", {"url": url})
        self.wait_load(loaded)

    def evaluate(self, expression):
        # The expression is put into the script's text, not evaluated: the page's
        # Content-Security-Policy allows no eval.
        script = """const done = arguments[arguments.length - 1];
            Promise.resolve().then(() => (%s)).then(
                value => done({value: value, document: performance.timeOrigin,
                               loaded: document.readyState === 'complete'}),
                error => done({error: String(error) + '\\n' + error.stack}));""" % expression
        answer = self.request("POST", "/execute/async", {"script": script, "args": []})
        check("error" not in answer,
              "the page threw on %s: %s" % (expression, answer.get("error")))
        if answer["loaded"]:
            self.documents.add(answer["document"])
        return answer["value"]

    def screenshot(self, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.request("GET", "/screenshot")))

    def perform(self, actions):
        self.request("POST", "/actions", {"actions": actions})

    def element_pixels(self, selector):
        """The size, in its pixels, of WebDriver's screenshot of the element that the CSS
        selector names: the element's box on the screen in device pixels, as WebKit, which
        gives no device-pixel content box, draws it."""
        element = self.request("POST", "/element", {"using": "css selector", "value": selector})
        return screenshot_size(self.request(
            "GET", "/element/%s/screenshot" % next(iter(element.values()))))

    def set_viewport(self, width, height):
        """The page's viewport becomes width x height CSS pixels: the window is sized for it
        with what the browser's own frame takes beside the page, then waited for. WebKit tells
        the page of a new window size a moment after WebDriver's answer: the page's size read at
        once can be the old one, and a frame worked out from it wrong."""
        inner = "[window.innerWidth, window.innerHeight]"
        rect = self.request("GET", "/window/rect")
        now = self.evaluate(inner)
        frame = [rect["width"] - now[0], rect["height"] - now[1]]
        self.request("POST", "/window/rect", {"width": width + frame[0],
                                              "height": height + frame[1]})
        wait_until(lambda: self.evaluate(inner) == [width, height], 10,
                   "WebKit's page did not become %d x %d CSS pixels" % (width, height))

    def key_down(self, letter, repeat=False):
        # Declared in the tests: WebKitWebDriver drops a key-down of a key already down.
        check(not repeat, "WebKitWebDriver sends no repeats of a held key")
        W3CActions.key_down(self, letter)

    def stop(self):
        if self.process is not None and self.url is not None and "/session/" in self.url:
            try:
                self.request("DELETE", "")
            except Exception:
                pass
        for process in (self.process, self.xvfb):
            if process is not None:
                displays.end_process(process)
