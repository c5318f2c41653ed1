# archive.sh: zips that depend on their contents only, for builds anyone can repeat bit for bit.
# Sourced after common.sh, not run. Expects bash with `set -euo pipefail`. The zips are written by
# scripts/lib/zip_tree.py.
#
# Every entry gets the time SOURCE_DATE_EPOCH (the commit's time; the current time if unset),
# entries are sorted by name, folders are 755, files 644 or 755 when executable at all (so the
# umask of whoever builds does not show), and the compression is zlib's level 9.
# shellcheck shell=bash

keyfall_zip_tree_py="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/zip_tree.py"

# Writes ZIP from the folder DIR with every entry inside one top folder TOP: ZIP DIR TOP.
keyfall_zip_folder() {
    keyfall_zip_python folder "$@"
}

# Rewrites ZIP in place with the same entries and contents, normalized as above.
keyfall_normalize_zip() {
    keyfall_zip_python normalize "$1"
}

# Runs scripts/lib/zip_tree.py with the given arguments and the time SOURCE_DATE_EPOCH.
keyfall_zip_python() {
    SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}" python3 "$keyfall_zip_tree_py" "$@"
}
