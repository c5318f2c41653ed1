#!/usr/bin/python3
"""Prints the site's files with their bytes, raw and gzip-compressed, then plays whole games of the
page in headless Chromium without a GPU, with no key pressed, and prints for each game and as the
median of them: the time from the navigation to the first frame the game presented (each game is a
first visit, with an empty cache), the browser's frames per second, the frames the
game presented per second, the longest gap between two presents and between two of the browser's
own animation frames, and the page's main-thread time per presented frame (all its tasks, and the
script share of them) against the frame's budget.

Usage: bench/web_frame_rate.py [SITE [GAMES]]   (defaults: build-web, 3 games)

The page is the built site, unchanged: a script added before the page's own counts the browser's
animation frames on a loop of its own and wraps the canvas's putImageData, which SDL calls once per
presented frame; the main thread's time comes from the DevTools protocol's Performance metrics.
"""

import gzip
import os
import statistics
import sys
import time

# Imported modules leave no compiled copies in the source tree.
sys.dont_write_bytecode = True
for folder in ("e2e", "web"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                    folder))
import browser as web  # noqa: E402
from harness import check  # noqa: E402

# Measured from this long after the page loads (start-up out of it) for this long, well inside
# the game's 12 s.
SETTLE_S = 1.5
MEASURE_S = 8.0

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
    const counts = {time: performance.now(), ...window.keyfallBench};
    window.keyfallBench.longestGap = 0;
    window.keyfallBench.longestFrameGap = 0;
    return counts;
})()"""


def metrics(browser):
    values = browser.engine.call("Performance.getMetrics")["metrics"]
    return {entry["name"]: entry["value"] for entry in values}


def one_game(site, number):
    # No letter is read: the driver's letter reader is never started.
    driver = web.BrowserDriver(site, tool=None, font=None, binary="/usr/bin/chromium")
    with driver.page("bench-%d" % number) as browser:
        browser.engine.add_start_script(COUNTERS)
        browser.engine.call("Performance.enable", timeDomain="threadTicks")
        browser.open()
        time.sleep(SETTLE_S)
        before, work_before = browser.engine.evaluate(SAMPLE), metrics(browser)
        time.sleep(MEASURE_S)
        after, work_after = browser.engine.evaluate(SAMPLE), metrics(browser)
        check(browser.engine.evaluate("document.getElementById('after').hidden"),
              "the game ended before the measurement did")
    seconds = (after["time"] - before["time"]) / 1000
    presents = after["presents"] - before["presents"]
    check(presents > 0, "the page presented no frame")
    return {
        # The page's clock starts at the navigation.
        "first frame ms": after["firstPresent"],
        "browser frames/s": (after["frames"] - before["frames"]) / seconds,
        "presents/s": presents / seconds,
        "longest present gap ms": after["longestGap"],
        "longest frame gap ms": after["longestFrameGap"],
        "main thread ms/frame": 1000 * (work_after["TaskDuration"] -
                                        work_before["TaskDuration"]) / presents,
        "script ms/frame": 1000 * (work_after["ScriptDuration"] -
                                   work_before["ScriptDuration"]) / presents,
    }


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
    for name in ("index.html", "keyfall.js", "keyfall.wasm", "keyfall.data"):
        if not os.path.exists(os.path.join(site, name)):
            sys.exit("web_frame_rate: %s has no %s; run scripts/build-web" % (site, name))
    site_sizes(site)
    print()
    results = [one_game(site, number) for number in range(games)]
    names = list(results[0])
    print("%-8s" % "game" + "".join("%24s" % name for name in names))
    for number, result in enumerate(results, 1):
        print("%-8d" % number + "".join("%24.2f" % result[name] for name in names))
    median = {name: statistics.median(result[name] for result in results) for name in names}
    print("%-8s" % "median" + "".join("%24.2f" % median[name] for name in names))
    budget = 1000 / median["browser frames/s"]
    print("presents per browser frame: %.3f; main thread per frame: %.2f ms of a %.1f ms budget "
          "(%.0f%%)" % (median["presents/s"] / median["browser frames/s"],
                        median["main thread ms/frame"], budget,
                        100 * median["main thread ms/frame"] / budget))


if __name__ == "__main__":
    main()
