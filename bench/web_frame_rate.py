#!/usr/bin/python3
"""Prints the site's files with their bytes, raw and gzip-compressed, then plays whole games of the
page, with no key pressed, in each browser engine the tests use: headless Chromium and headless
Firefox ESR without a GPU, and WebKitGTK's MiniBrowser in an Xvfb. For each game and as the median
of them it prints the time from the navigation to the first frame the game presented (each game
is a first visit, in a fresh profile with an empty cache), the browser's frames per second, the
frames the game presented per second, and the longest gap between two presents and between two of
the browser's own animation frames; in Chromium also the page's main-thread time per presented
frame (all its tasks, and the script share of them) against the frame's budget. Each engine
plays its games twice: at one device pixel per CSS pixel and at two (window.devicePixelRatio 2,
as on a high-density screen: Chromium's --force-device-scale-factor, Firefox's
layout.css.devPixelsPerPx, GTK's GDK_SCALE for WebKitGTK); at both the game must present once per
browser frame. A last table puts every engine and scale side by side.

Usage: bench/web_frame_rate.py [SITE [GAMES [ENGINE...]]]
       (defaults: build-web, 3 games, chromium firefox webkit)
KEYFALL_BENCH_GAME_S, when set, measures that many seconds of each game instead of 8 (the short
runs of scripts/test).

The page is the built site: a script run before the page's own counts the browser's animation
frames on a loop of its own and wraps the canvas's putImageData, which SDL calls once per
presented frame. Chromium and Firefox add that script through their protocols; classic
WebDriver cannot, so for WebKit Page.add_start_script writes it into the page's copy of the site
as its first script file, one more small request from 127.0.0.1 before keyfall.js. Times are
the page's own clock, which starts at the navigation. Chromium's main-thread time comes from the
DevTools protocol's Performance metrics, which the other engines have no counterpart of.
"""

import gzip
import os
import sys
import time

# Imported modules leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
for folder in ("e2e", "web"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                    folder))
import browser as web  # noqa: E402
from harness import check  # noqa: E402
from medians import summarise  # noqa: E402

# Measured from this long after the page loads (start-up out of it) for this long, well inside
# the game's 12 s.
SETTLE_S = 1.5
MEASURE_S = float(os.environ.get("KEYFALL_BENCH_GAME_S") or 8.0)
# The device's pixels per CSS pixel each engine plays at.
SCALES = (1, 2)

COUNTERS = """(() => {
    const counts = {frames: 0, lastFrame: 0, longestFrameGap: 0,
                    presents: 0, firstPresent: null, lastPresent: 0, longestGap: 0};
    window.keyfallBench = counts;
    const tick = (now) => {
        if (counts.frames > 0) {
            counts.longestFrameGap = Math.max(counts.longestFrameGap, now - counts.lastFrame);
        }
        counts.frames++;
        counts.lastFrame = now;
        requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function(...args) {
        const now = performance.now();
        if (counts.presents > 0) {
            counts.longestGap = Math.max(counts.longestGap, now - counts.lastPresent);
        } else {
            counts.firstPresent = now;
        }
        counts.presents++;
        counts.lastPresent = now;
        return put.apply(this, args);
    };
})();"""

# The counts so far; the longest gaps start again, so that each covers the measured time alone.
SAMPLE = """(() => {
    const counts = {time: performance.now(), scale: window.devicePixelRatio,
                    ...window.keyfallBench};
    window.keyfallBench.longestGap = 0;
    window.keyfallBench.longestFrameGap = 0;
    return counts;
})()"""


def metrics(browser):
    values = browser.engine.call("Performance.getMetrics")["metrics"]
    return {entry["name"]: entry["value"] for entry in values}


def one_game(site, engine, scale, number):
    # No letter is read: the driver's letter reader is never started.
    driver = web.BrowserDriver(engine, site, tool=None, font=None,
                               binary=web.ENGINES[engine].BINARY, scale=scale)
    chromium = engine == "chromium"
    with driver.page("bench-%s-x%d-%d" % (engine, scale, number)) as browser:
        browser.add_start_script(COUNTERS)
        if chromium:
            browser.engine.call("Performance.enable", timeDomain="threadTicks")
        browser.open()
        time.sleep(SETTLE_S)
        before = browser.evaluate(SAMPLE)
        work_before = metrics(browser) if chromium else None
        time.sleep(MEASURE_S)
        after = browser.evaluate(SAMPLE)
        work_after = metrics(browser) if chromium else None
        check(browser.evaluate("document.getElementById('after').hidden"),
              "the game ended before the measurement did")
    seconds = (after["time"] - before["time"]) / 1000
    presents = after["presents"] - before["presents"]
    check(presents > 0, "the page presented no frame")
    check(after["scale"] == scale, "%s ran at devicePixelRatio %s, not %d" % (
        engine, after["scale"], scale))
    result = {
        # The page's clock starts at the navigation.
        "first frame ms": after["firstPresent"],
        "browser frames/s": (after["frames"] - before["frames"]) / seconds,
        "presents/s": presents / seconds,
        "longest present gap ms": after["longestGap"],
        "longest frame gap ms": after["longestFrameGap"],
    }
    if chromium:
        result["main thread ms/frame"] = 1000 * (work_after["TaskDuration"] -
                                                 work_before["TaskDuration"]) / presents
        result["script ms/frame"] = 1000 * (work_after["ScriptDuration"] -
                                            work_before["ScriptDuration"]) / presents
    return result


def engine_games(site, engine, scale, games):
    """Plays the games in one engine at one scale and prints them and their median; returns the
    median."""
    results = [one_game(site, engine, scale, number) for number in range(games)]
    names = list(results[0])
    print("%-8s" % "game" + "".join("%24s" % name for name in names))
    for number, result in enumerate(results, 1):
        print("%-8d" % number + "".join("%24.2f" % result[name] for name in names))
    median = summarise(results)[0]
    print("%-8s" % "median" + "".join("%24.2f" % median[name] for name in names))
    budget = 1000 / median["browser frames/s"]
    median["presents per browser frame"] = median["presents/s"] / median["browser frames/s"]
    line = "presents per browser frame: %.3f" % median["presents per browser frame"]
    if "main thread ms/frame" in median:
        line += "; main thread per frame: %.2f ms of a %.1f ms budget (%.0f%%)" % (
            median["main thread ms/frame"], budget,
            100 * median["main thread ms/frame"] / budget)
    print(line)
    return median


def site_sizes(site):
    """Prints each file of the site with its bytes, raw and compressed as a server compresses
    them (gzip at its best level), and the totals: a first visit moves every one of them."""
    names = sorted(os.listdir(site))
    print("%-22s %10s %10s" % ("file", "bytes", "gzip -9"))
    total_raw = total_gzip = 0
    for name in names:
        with open(os.path.join(site, name), "rb") as source:
            data = source.read()
        packed = len(gzip.compress(data, compresslevel=9, mtime=0))
        total_raw += len(data)
        total_gzip += packed
        print("%-22s %10d %10d" % (name, len(data), packed))
    print("%-22s %10d %10d" % ("all %d files" % len(names), total_raw, total_gzip))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    site = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-web"))
    games = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    engines = sys.argv[3:] or list(web.ENGINES)
    for engine in engines:
        if engine not in web.ENGINES:
            sys.exit("web_frame_rate: no engine %s; the engines are %s" % (
                engine, " ".join(web.ENGINES)))
    for name in web.SITE_FILES:
        if not os.path.exists(os.path.join(site, name)):
            sys.exit("web_frame_rate: %s has no %s; run scripts/build-web" % (site, name))
    site_sizes(site)
    medians = {}
    for engine in engines:
        for scale in SCALES:
            print()
            print("-- %s, devicePixelRatio %d" % (engine, scale))
            medians[engine, scale] = engine_games(site, engine, scale, games)
    print()
    print("median of %d games, each engine at each devicePixelRatio:" % games)
    columns = ["first frame ms", "browser frames/s", "presents/s", "presents per browser frame"]
    print("%-10s %5s" % ("engine", "scale") + "".join("%28s" % name for name in columns))
    for (engine, scale), median in medians.items():
        print("%-10s %5d" % (engine, scale) + "".join("%28.3f" % median[name]
                                                      for name in columns))
    first = medians[engines[0], 1]["first frame ms"]
    print()
    print("first frame at devicePixelRatio 1, median of each engine, against %s's:" % engines[0])
    for engine in engines:
        ms = medians[engine, 1]["first frame ms"]
        print("%-10s %10.0f ms %8.2f" % (engine, ms, ms / first))


if __name__ == "__main__":
    main()
