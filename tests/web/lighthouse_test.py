#!/usr/bin/python3
"""lighthouse_test.py: the page's head, as Lighthouse scores it: the built site served on
127.0.0.1 and audited by Lighthouse (pinned in tests/web/lighthouse/, installed there by
`npm ci`) in Debian's headless Chromium with the desktop preset. Accessibility, best practices
and SEO must score 1.00; an audit that costs a point is named. The performance category has no
score for this page (a canvas is never a largest contentful paint), so the first contentful
paint is printed instead, for docs/web.md.

Usage: lighthouse_test.py --site SITE --lighthouse NODE_MODULES [--browser CHROMIUM]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

# The site is served as scripts/play-web serves it (web/site_server.py), and Chromium is the one
# the other browser tests start (browser.py's ChromiumEngine).
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "e2e"), os.path.join(HERE, "..", "..", "web")]
from browser import ChromiumEngine  # noqa: E402
from site_server import SiteFiles, serve  # noqa: E402

CATEGORIES = ["accessibility", "best-practices", "seo"]
# What Lighthouse's Chromium leaves out: no GPU and no sandbox (the tests run as root), and none
# of the browser's own traffic, so that the page's requests are the only ones. Lighthouse gives
# the protocol's port and the window itself, which ChromiumEngine.FLAGS sets for the other tests.
CHROME_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run"]


class Handler(SiteFiles):
    """The site's files as site_server.py serves them, without a log line per request."""

    def log_message(self, *args):
        pass


def version_of(program):
    """What PROGRAM --version prints, for the record that docs/web.md keeps."""
    return subprocess.run([program, "--version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def lost_points(report, category):
    """The audits of CATEGORY that scored below 1, each with its title."""
    lost = []
    for ref in report["categories"][category]["auditRefs"]:
        audit = report["audits"][ref["id"]]
        if ref["weight"] > 0 and audit["score"] is not None and audit["score"] < 1:
            lost.append("%s (%s)" % (ref["id"], audit["title"]))
    return lost


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--lighthouse", required=True, help="the node_modules folder of npm ci")
    parser.add_argument("--browser", default="")
    args = parser.parse_args()
    cli = os.path.join(args.lighthouse, "lighthouse", "cli", "index.js")
    if not os.path.isfile(cli):
        sys.exit("no Lighthouse in %s: run npm ci in a copy of tests/web/lighthouse/" % cli)
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        sys.exit("%s has no index.html: build the site with scripts/build-web" % args.site)

    server = serve(args.site, handler=Handler)
    folder = tempfile.mkdtemp(prefix="keyfall-lighthouse-")
    output = os.path.join(folder, "report.json")
    url = "http://127.0.0.1:%d/index.html" % server.server_address[1]
    environment = dict(os.environ, CHROME_PATH=args.browser or ChromiumEngine.BINARY, HOME=folder)
    try:
        subprocess.run(["node", cli, url, "--quiet", "--preset=desktop", "--output=json",
                        "--output-path=" + output, "--chrome-flags=" + " ".join(CHROME_FLAGS),
                        "--only-categories=" + ",".join(CATEGORIES + ["performance"])],
                       env=environment, check=True, timeout=240)
    finally:
        server.shutdown()
        server.server_close()
    with open(output, encoding="utf-8") as text:
        report = json.load(text)

    paint = report["audits"]["first-contentful-paint"]["numericValue"]
    print("Lighthouse %s, node %s, %s" % (report["lighthouseVersion"], version_of("node"),
                                          version_of(environment["CHROME_PATH"])))
    print("first contentful paint: %.2f s" % (paint / 1000))
    failed = []
    for category in CATEGORIES:
        score = report["categories"][category]["score"]
        print("%s: %.2f" % (category, score))
        if score != 1:
            failed.append("%s scores %.2f, losing points on: %s" % (
                category, score, ", ".join(lost_points(report, category)) or "nothing named"))
    if failed:
        print("FAILED: " + "; ".join(failed) + " (the report is in %s)" % output)
        return 1
    shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
