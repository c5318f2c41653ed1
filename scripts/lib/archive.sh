# archive.sh: zips that depend on their contents only, for builds anyone can repeat bit for bit.
# Sourced after common.sh, not run. Expects bash with `set -euo pipefail`.
#
# Every entry gets the time SOURCE_DATE_EPOCH (the commit's time; the current time if unset),
# entries are sorted by name, folders are 755, files 644 or 755 when executable at all (so the
# umask of whoever builds does not show), and the compression is zlib's level 9.

# Writes ZIP from the folder DIR with every entry inside one top folder TOP: ZIP DIR TOP.
keyfall_zip_folder() {
    keyfall_zip_python folder "$@"
}

# Rewrites ZIP in place with the same entries and contents, normalized as above.
keyfall_normalize_zip() {
    keyfall_zip_python normalize "$1"
}

keyfall_zip_python() {
    SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}" python3 - "$@" <<'PYTHON'
import os, stat, sys, time, zipfile

when = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]

def entry(name, is_dir, executable):
    info = zipfile.ZipInfo(name + "/" if is_dir and not name.endswith("/") else name, when)
    info.create_system = 3
    mode = 0o755 if is_dir or executable else 0o644
    info.external_attr = ((stat.S_IFDIR if is_dir else stat.S_IFREG) | mode) << 16
    if is_dir:
        info.external_attr |= 0x10
    info.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
    return info

def write(path, entries):
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", compresslevel=9) as out:
        for name, is_dir, executable, data in sorted(entries, key=lambda e: e[0]):
            out.writestr(entry(name, is_dir, executable), b"" if is_dir else data)
    os.replace(tmp, path)

mode = sys.argv[1]
if mode == "folder":
    path, folder, top = sys.argv[2:5]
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
    write(os.path.abspath(path), entries)
else:
    path = sys.argv[2]
    with zipfile.ZipFile(path) as old:
        entries = [(i.filename.rstrip("/"), i.is_dir(), (i.external_attr >> 16) & 0o111 != 0,
                    None if i.is_dir() else old.read(i)) for i in old.infolist()]
    write(path, entries)
PYTHON
}
