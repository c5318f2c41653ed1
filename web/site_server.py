#!/usr/bin/python3
"""site_server.py: serves a built site on 127.0.0.1, as scripts/play-web does and as the browser
tests serve the site they play.

Usage: site_server.py SITE PORT

Each file goes out with its type named, whatever the machine's MIME list says: WebAssembly's
streaming compile takes application/wasm only, and a service worker must be JavaScript. The
worker sits at the top of the site, so its scope is the whole site without a
Service-Worker-Allowed header. "no-cache" has the browser ask each time whether its copy still
holds (a 304 answer costs a few bytes), so that a new build is what the next visit gets.
"""

import functools
import http.server
import sys


class SiteFiles(http.server.SimpleHTTPRequestHandler):
    """The site's files with their types, to be asked for again each time."""

    extensions_map = {
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".wasm": "application/wasm",
        ".data": "application/octet-stream",
        ".svg": "image/svg+xml",
        ".png": "image/png",
        ".webmanifest": "application/manifest+json",
        "": "application/octet-stream",
    }

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: site_server.py SITE PORT")
    site, port = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(SiteFiles, directory=site)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
