"""page_checks.py: the page as a site: the app can be installed, it plays offline, a new build
replaces the old one, its Content-Security-Policy holds and is never broken, and scripts/play-web
hands out its files as browsers need them. Each test plays the page's own copy of the site, which
it may rewrite while it is served (a new build) or stop serving (no network).
"""

import os
import re
import subprocess
import time
import urllib.error
import urllib.request

import displays
from browser import ROOT, WORKER_SOURCE, make_site
from harness import (FALL_STEP, check, check_end, check_picture, log, read_front, still_running,
                     test, wait_until)
from scenarios import BROWSERS, each

WORKER = "keyfall-sw.js"
# How long the service worker may take to cache the site, or to take over after a new build.
WORKER_WAIT = 30
POLL_EVERY = 0.1


def cache_name(site):
    """The cache name the service worker in folder site uses."""
    check(os.path.exists(os.path.join(site, WORKER)), "the site has no %s" % WORKER)
    with open(os.path.join(site, WORKER)) as worker:
        found = re.findall(r"^const CACHE = '(keyfall-[0-9a-f]+)';$", worker.read(), re.M)
    check(len(found) == 1, "%s names no cache of its build" % WORKER)
    return found[0]


def wait_for_worker(browser, site):
    """Waits until a service worker controls the page and its cache holds every file of the
    site in folder site; returns the cache's name."""
    name = cache_name(site)
    files = sorted(entry for entry in os.listdir(site) if entry != WORKER)

    def controlled():
        state = browser.evaluate("""(async () => {
            const names = await caches.keys();
            const cache = names.includes(%r) ? await caches.open(%r) : null;
            const held = cache ? (await cache.keys()).map(request =>
                new URL(request.url).pathname.replace(/^\\//, '')) : [];
            return {controlled: navigator.serviceWorker.controller !== null,
                    caches: names, held: held.sort()};
        })()""" % (name, name))
        check(state["controlled"] and state["held"] == files, "the page's worker: %s" % state)
        return name
    return wait_until(controlled, WORKER_WAIT,
                      "no service worker controlled the page with the site cached",
                      every=POLL_EVERY)


def play_to_the_end(browser, label):
    """Plays a game without a key from its first letter to the page's offer of a new game, which
    must come when the game's clock says, with no problem reported."""
    view, front = read_front(browser)
    check_picture(view, "%s: at the start" % label)
    check_end(browser, view.time - front.y * FALL_STEP, label)
    offer = browser.evaluate("document.getElementById('message').textContent")
    check(offer == "Game over.", "%s: the page shows %r" % (label, offer))


# The checks.

def check_installable(browser, site):
    """Chromium finds nothing missing to install the page as an app: the manifest with its
    name, start address, display and both icons (which it fetches and sizes), and the service
    worker."""
    browser.open()
    wait_for_worker(browser, site)
    tools = browser.engine
    manifest = tools.call("Page.getAppManifest")
    check(manifest.get("errors") == [], "the manifest has errors: %s" % manifest.get("errors"))
    check(manifest.get("url", "").endswith("/keyfall.webmanifest"),
          "the page links no manifest: %s" % manifest)
    errors = tools.call("Page.getInstallabilityErrors")["installabilityErrors"]
    check(errors == [], "Chromium cannot install the page: %s" % errors)
    log("installable: the manifest at %s, no installability error" % manifest["url"])


def check_offline_game(browser, site):
    """After one visit the page plays a whole game with the server gone: everything comes from
    the service worker's cache."""
    browser.open()
    name = wait_for_worker(browser, site)
    browser.stop_serving()
    browser.open()
    check(browser.evaluate("navigator.serviceWorker.controller !== null"),
          "the page reloaded offline is not served by the service worker")
    log("the server is stopped; the page came from cache %s" % name)
    play_to_the_end(browser, "offline")


def check_update(browser, site):
    """A new build on the server is what the next visit gets, and it replaces the old build's
    cache, which is deleted; offline after that the new build plays."""
    browser.open()
    old = wait_for_worker(browser, site)
    # The new build: the same site with a changed page and a service worker made for it, as a
    # build writes it.
    page = os.path.join(site, "index.html")
    with open(page) as source:
        text = source.read()
    check("<title>Keyfall</title>" in text, "the page has no title to change")
    with open(page, "w") as out:
        out.write(text.replace("<title>Keyfall</title>", "<title>Keyfall (new)</title>"))
    make_site.write_worker(site, WORKER_SOURCE)
    new = cache_name(site)
    check(new != old, "a changed page left the cache name %s" % old)
    browser.open()
    title = browser.evaluate("document.title")
    check(title == "Keyfall (new)", "the visit after the new build got the page titled %r" % title)

    def replaced():
        names = browser.evaluate("caches.keys()")
        check(names == [new], "the caches are %s" % names)
        return True
    wait_until(replaced, WORKER_WAIT, "the new build's cache %s did not replace the others" % new,
               every=POLL_EVERY)
    wait_for_worker(browser, site)
    log("the new build came on the next visit; cache %s replaced %s" % (new, old))
    browser.stop_serving()
    browser.open()
    title = browser.evaluate("document.title")
    check(title == "Keyfall (new)", "offline the page is the old build: %r" % title)
    play_to_the_end(browser, "offline, new build")


def check_content_security_policy(browser, site):
    """The page's policy allows its own files only, no inline script and no eval, and playing
    breaks none of it; an inline script and an eval are refused and reported, which shows the
    policy is in force and its reports are seen."""
    browser.open()
    policy = browser.evaluate("""(() => {
        const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
        return {policy: meta ? meta.content : null,
                inline: [...document.scripts].filter(script => !script.src).length};
    })()""")
    check(policy["policy"] is not None, "the page has no Content-Security-Policy")
    directives = {part.split()[0]: part.split()[1:]
                  for part in policy["policy"].split(";") if part.strip()}
    check(directives.get("default-src") == ["'self'"],
          "default-src is not the page's own files: %s" % policy["policy"])
    check(directives.get("script-src") == ["'self'", "'wasm-unsafe-eval'"],
          "script-src allows more than the page's files and WebAssembly: %s" % policy["policy"])
    check(not any("unsafe-inline" in word or "unsafe-eval" == word.strip("'")
                  for words in directives.values() for word in words),
          "the policy allows inline code or eval: %s" % policy["policy"])
    check(policy["inline"] == 0, "the page has %d inline scripts" % policy["inline"])
    wait_for_worker(browser, site)
    view, _ = read_front(browser)
    check_picture(view, "under the policy")
    time.sleep(2)
    check_picture(browser.look("later"), "under the policy, later")
    violations = browser.evaluate("window.keyfallTestViolations")
    check(violations == [], "the page broke its policy: %s" % violations)
    browser.check_quiet("under the policy")
    # Code the page itself would run from text: an inline script element and a timer given a
    # string (an eval). DevTools' own evaluations are exempt from the policy, so the probes are
    # handed to the page to run.
    browser.evaluate("""(() => {
        const script = document.createElement('script');
        script.textContent = 'window.keyfallTestInline = true;';
        document.head.appendChild(script);
        setTimeout('window.keyfallTestEval = true;', 0);
    })()""")

    def both_reported():
        violations = browser.evaluate("window.keyfallTestViolations")
        check(len(violations) >= 2, "the reports: %s" % violations)
        return True
    wait_until(both_reported, 5, "the page's policy did not report both probes",
               every=POLL_EVERY)
    ran = browser.evaluate("[window.keyfallTestInline === true, window.keyfallTestEval === true]")
    check(ran == [False, False], "the policy let run an inline script, an eval: %s" % ran)
    log("policy %r held while playing; an inline script and an eval were refused: %s" % (
        policy["policy"], browser.evaluate("window.keyfallTestViolations")))


def check_worker_scope(browser, site):
    """The service worker is registered for the whole site, from a script served as
    JavaScript, and the program as WebAssembly."""
    browser.open()
    wait_for_worker(browser, site)
    # The page is the worker's by now: these fetches are answered from its cache, with the types
    # the worker kept (check_server sees the server's own answers).
    state = browser.evaluate("""(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        const types = {};
        for (const name of ['keyfall-sw.js', 'keyfall.wasm']) {
            const answer = await fetch(name, {cache: 'no-store'});
            types[name] = answer.headers.get('Content-Type');
        }
        return {scope: registration.scope, base: new URL('./', location.href).href,
                script: registration.active.scriptURL, types: types};
    })()""")
    check(state["scope"] == state["base"], "the worker's scope is %s, not the site %s" % (
        state["scope"], state["base"]))
    check(state["script"].endswith("/" + WORKER), "the worker is %s" % state["script"])
    check(state["types"]["keyfall-sw.js"].split(";")[0] in
          ("text/javascript", "application/javascript"),
          "the worker is served as %s" % state["types"]["keyfall-sw.js"])
    check(state["types"]["keyfall.wasm"] == "application/wasm",
          "keyfall.wasm is served as %s" % state["types"]["keyfall.wasm"])
    log("worker %s for scope %s; types %s" % (state["script"], state["scope"], state["types"]))


def check_server(origin):
    """A running server (scripts/play-web's) hands out each kind of file with the type a
    browser needs and has browsers ask again each time, so that a new build is seen."""
    expected = {"": "text/html", "index.html": "text/html", "keyfall.js": "text/javascript",
                WORKER: "text/javascript", "keyfall.wasm": "application/wasm",
                "keyfall.webmanifest": "application/manifest+json", "keyfall.svg":
                "image/svg+xml", "keyfall-192.png": "image/png"}
    for name, kind in expected.items():
        with urllib.request.urlopen("%s/%s" % (origin, name), timeout=10) as answer:
            answer.read()
            got = answer.headers.get("Content-Type", "").split(";")[0]
            check(got == kind, "%s is served as %r, not %s" % (name or "/", got, kind))
            check(answer.headers.get("Cache-Control") == "no-cache",
                  "%s is served with Cache-Control %r" % (
                      name or "/", answer.headers.get("Cache-Control")))
    log("%s serves every file with its type, to be asked for again each time" % origin)


def page_check(name, check_site, timeout, runs_on=BROWSERS, left_out=None):
    """Declares the test NAME, which runs check_site(page, site) on a page with its own copy of
    the site, on the engines runs_on names."""
    def run(driver):
        with driver.page(name) as browser:
            check_site(browser, browser.site)
    run.__name__ = name
    run.__doc__ = check_site.__doc__
    test(runs_on=runs_on, left_out=left_out, timeout=timeout)(run)


page_check("installable", check_installable, 60, runs_on=["chromium"], left_out={
    "firefox": "Firefox installs no web app, and has no protocol to ask whether a page could be",
    "webkit": "classic WebDriver cannot ask whether a page can be installed"})
# The offline game and the update each play a whole game of some 12 s.
page_check("offline_game", check_offline_game, 90)
page_check("update", check_update, 120)
page_check("content_security_policy", check_content_security_policy, 60)
page_check("worker_scope", check_worker_scope, 60)


@test(runs_on=["chromium"], timeout=60, left_out=each(
    ("firefox", "webkit"), "no browser takes part: the server's answers are checked once"))
def play_web_server(driver):
    """scripts/play-web, serving the driver's site, names each file's type and has browsers ask
    again each time."""
    port = displays.free_port()
    environment = dict(os.environ, PORT=str(port), KEYFALL_WEB_SITE=driver.site)
    server = subprocess.Popen([os.path.join(ROOT, "scripts", "play-web")], env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              start_new_session=True, preexec_fn=displays.die_with_parent)
    origin = "http://127.0.0.1:%d" % port
    try:
        def answers():
            try:
                urllib.request.urlopen(origin + "/", timeout=2).read()
                return True
            except (urllib.error.URLError, ConnectionError):
                return False
        wait_until(answers, 30, "scripts/play-web did not answer at %s" % origin,
                   alive=still_running(server, "scripts/play-web", "it answered"))
        check_server(origin)
    finally:
        displays.end_process(server)
