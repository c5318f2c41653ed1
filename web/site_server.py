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
import threading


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


def serve(site, port=0, handler=SiteFiles, **options):
    """Serves the folder site on 127.0.0.1 at port (0: a free one, server_address names it) from
    a thread of its own, with handler (SiteFiles or a kind of it, given options too), until the
    server's shutdown(); returns the server. scripts/play-web, the browser tests and the
    Lighthouse check all serve the site this one way."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port), functools.partial(handler, directory=site, **options))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: site_server.py SITE PORT")
    server = serve(sys.argv[1], int(sys.argv[2]))
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
