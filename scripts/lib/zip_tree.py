#!/usr/bin/python3
"""Writes zips that depend on their contents only, for builds anyone can repeat bit for bit; run by
scripts/build-windows and scripts/release, which set SOURCE_DATE_EPOCH.

Usage: zip_tree.py folder ZIP DIR TOP   (ZIP from the folder DIR, every entry inside TOP)
       zip_tree.py normalize ZIP        (ZIP rewritten in place with the same entries)

Every entry gets the time SOURCE_DATE_EPOCH (which must be set), entries are sorted by name,
folders are 755, files 644 or 755 when executable at all (so the umask of whoever builds does not
show), and the compression is zlib's level 9.
"""

import os
import stat
import sys
import time
import zipfile


def entry(name, is_dir, executable, when):
    """The entry NAME (a folder's gets its slash) with the fixed time, mode and compression."""
    info = zipfile.ZipInfo(name + "/" if is_dir and not name.endswith("/") else name, when)
    info.create_system = 3
    mode = 0o755 if is_dir or executable else 0o644
    info.external_attr = ((stat.S_IFDIR if is_dir else stat.S_IFREG) | mode) << 16
    if is_dir:
        info.external_attr |= 0x10
    info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
    return info


def write(path, entries, when):
    """Writes ENTRIES (name, is_dir, executable, data) sorted by name, replacing PATH at once."""
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", compresslevel=9) as out:
        for name, is_dir, executable, data in sorted(entries, key=lambda e: e[0]):
            out.writestr(entry(name, is_dir, executable, when), b"" if is_dir else data)
    os.replace(tmp, path)


def folder_entries(folder, top):
    """The entries of FOLDER's tree, inside the folder entry TOP."""
    entries = [(top, True, False, None)]
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        base = top if rel == "." else top + "/" + rel.replace(os.sep, "/")
        for d in dirs:
            entries.append((base + "/" + d, True, False, None))
        for f in files:
            full = os.path.join(root, f)
            with open(full, "rb") as stream:
                data = stream.read()
            entries.append((base + "/" + f, False, os.stat(full).st_mode & 0o111 != 0, data))
    return entries


def zip_entries(path):
    """The entries of the zip PATH, with whether Unix modes call them executable."""
    with zipfile.ZipFile(path) as old:
        return [(i.filename.rstrip("/"), i.is_dir(), (i.external_attr >> 16) & 0o111 != 0,
                 None if i.is_dir() else old.read(i)) for i in old.infolist()]


def main():
    # A zip's times start in 1980.
    when = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
    if sys.argv[1] == "folder":
        path, folder, top = sys.argv[2:5]
        write(os.path.abspath(path), folder_entries(folder, top), when)
    else:
        path = sys.argv[2]
        write(path, zip_entries(path), when)


if __name__ == "__main__":
    main()
