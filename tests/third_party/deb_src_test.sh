#!/usr/bin/env bash
# The deb-src entries that scripts/lib/third-party.sh derives from a machine's apt sources, for a
# fixture of sources in both formats: every deb entry gets its deb-src twin with the same URIs,
# suites, components and Signed-By (a key file or an inline key), nothing disabled, commented or
# in a file apt ignores comes through, and the fixture's own files stay as they were.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
source "$keyfall_root/scripts/lib/third-party.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc/sources.list.d"
cat >"$work/etc/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb [signed-by=/usr/share/keyrings/one.gpg arch=amd64] http://one.example/debian bookworm main contrib
deb-src http://one.example/debian bookworm main
  deb http://two.example/debian bookworm-updates main
LIST
cat >"$work/etc/sources.list.d/extra.list" <<'LIST'
deb http://three.example/debian bookworm non-free
LIST
cat >"$work/etc/sources.list.d/old.list.disabled" <<'LIST'
deb http://ignored.example/debian bookworm main
LIST
cat >"$work/etc/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://four.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: http://src-only.example/debian
Suites: bookworm
Components: main

Types: deb deb-src
URIs: http://five.example/debian
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZfake
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
cat >"$work/etc/sources.list.d/other.sources.disabled" <<'SOURCES'
Types: deb
URIs: http://ignored.example/debian
Suites: bookworm
Components: main
SOURCES
before="$(cd "$work/etc" && find . -type f -exec sha256sum {} + | sort)"

cat >"$work/apt.conf" <<CONF
Dir::Etc::sourcelist "$work/etc/sources.list";
Dir::Etc::sourceparts "$work/etc/sources.list.d";
CONF
APT_CONFIG="$work/apt.conf" keyfall_tp_write_deb_src "$work/out"

failures=0
expect() {
    local name="$1" expected="$2" actual="$3"
    if [ "$expected" != "$actual" ]; then
        echo "FAILED $name:"
        diff <(echo "$expected") <(echo "$actual") || true
        failures=$((failures + 1))
    fi
}

expect "classic lines" "$(
    cat <<'LIST'
deb-src [signed-by=/usr/share/keyrings/one.gpg arch=amd64] http://one.example/debian bookworm main contrib
deb-src http://two.example/debian bookworm-updates main
deb-src http://three.example/debian bookworm non-free
LIST
)" "$(cat "$work/out/sources.list")"

expect "deb822 stanzas" "$(
    cat <<'SOURCES'
Types: deb-src
URIs: http://four.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://five.example/debian
Suites: stable
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZfake
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
)" "$(cat "$work/out/sources.list.d/debian.sources")"

expect "files apt reads" "debian.sources" "$(ls "$work/out/sources.list.d")"
expect "the machine's own files" "$before" "$(cd "$work/etc" && find . -type f -exec sha256sum {} + | sort)"

# apt itself reads the derived entries as deb-src entries of the same archives.
mkdir -p "$work/out/lists/partial"
# shellcheck disable=SC2016 # apt's fields, which apt-get fills in
listed="$(apt-get -o Dir::Etc::SourceList="$work/out/sources.list" \
    -o Dir::Etc::SourceParts="$work/out/sources.list.d" -o Dir::State::Lists="$work/out/lists" \
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= indextargets --no-release-info \
    --format '$(TARGET_OF) $(URI)' 2>&1 | grep -c '^deb-src ' || true)"
# 3 classic entries, 2 suites of one stanza and 1 of the other, each with Sources for 1 or 2
# components: 4 classic component lists (contrib too) and 3 deb822 ones.
expect "Sources indexes apt would fetch" "7" "$listed"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "deb-src entries derived as expected"
