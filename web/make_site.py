#!/usr/bin/python3
"""Assembles the site: copies the page's files into SITE and writes the service worker.

Usage: make_site.py SITE WORKER FILE...

SITE is emptied first, so that it holds exactly this build. Each FILE is copied under its own
name, with two changes that keep the site the same from one build to the next and from one clone
to another: index.html gets the hash of its style element written into its Content-Security-Policy
(the policy allows that style and no other inline one), and keyfall.js gets, in place of the random
id Emscripten's file packager writes into it on every build, one made from keyfall.data's bytes.
WORKER, the service worker's source, is written into SITE with the name of this build's cache (a
hash of all the other files) and the list of those files with each one's hash, which the browser
checks as the worker caches them.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import sys

STYLE = re.compile(rb"<style>(.*?)</style>", re.S)
# Emscripten 3.1.6's file packager: "package_uuid":"<uuid4>" in the loader it puts in keyfall.js.
PACKAGE_UUID = re.compile(rb'("package_uuid": ?")[0-9a-f-]{36}"')


def sha256(data):
    return hashlib.sha256(data).digest()


def page(data):
    styles = STYLE.findall(data)
    if len(styles) != 1 or data.count(b"@KEYFALL_STYLE_HASH@") != 1:
        sys.exit("make_site: index.html needs one style element and one @KEYFALL_STYLE_HASH@")
    digest = base64.b64encode(sha256(styles[0])).decode()
    return data.replace(b"@KEYFALL_STYLE_HASH@", b"sha256-" + digest.encode())


def program(data, package):
    if len(PACKAGE_UUID.findall(data)) != 1:
        sys.exit("make_site: keyfall.js does not hold the file packager's one package_uuid")
    digest = bytearray(sha256(package)[:16])
    # A version 4 id in form, as the packager's own: only its shape is ever looked at.
    digest[6] = (digest[6] & 0x0F) | 0x40
    digest[8] = (digest[8] & 0x3F) | 0x80
    text = digest.hex()
    uuid = "-".join((text[:8], text[8:12], text[12:16], text[16:20], text[20:]))
    return PACKAGE_UUID.sub(lambda found: found.group(1) + uuid.encode() + b'"', data)


def write_worker(site, worker):
    """Writes the service worker WORKER into folder SITE for the files there: its cache's name is
    a hash of their names and contents, and it lists each with its own hash."""
    worker_name = os.path.basename(worker)
    build = hashlib.sha256()
    listing = {}
    for name in sorted(os.listdir(site)):
        if name == worker_name:
            continue
        with open(os.path.join(site, name), "rb") as source:
            data = source.read()
        build.update(b"%s\0%d\0" % (name.encode(), len(data)) + data)
        listing[name] = "sha256-" + base64.b64encode(sha256(data)).decode()
    with open(worker, "rb") as source:
        text = source.read().decode()
    for field in ("@KEYFALL_CACHE@", "@KEYFALL_FILES@"):
        if text.count(field) != 1:
            sys.exit("make_site: %s needs one %s" % (worker, field))
    text = text.replace("@KEYFALL_CACHE@", "keyfall-" + build.hexdigest()[:16])
    text = text.replace("@KEYFALL_FILES@", json.dumps(listing, indent=2))
    with open(os.path.join(site, worker_name), "wb") as out:
        out.write(text.encode())


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    site, worker, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    contents = {}
    for path in files:
        with open(path, "rb") as source:
            contents[os.path.basename(path)] = source.read()
    if os.path.basename(worker) in contents or len(contents) != len(files):
        sys.exit("make_site: two files of the site have the same name")
    if "index.html" in contents:
        contents["index.html"] = page(contents["index.html"])
    if "keyfall.js" in contents:
        contents["keyfall.js"] = program(contents["keyfall.js"], contents["keyfall.data"])
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    for name, data in contents.items():
        with open(os.path.join(site, name), "wb") as out:
            out.write(data)
    write_worker(site, worker)


if __name__ == "__main__":
    main()
