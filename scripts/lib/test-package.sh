#!/usr/bin/env bash
# test-package.sh: builds the Debian package, checks it with lintian, installs it with apt, plays
# the installed game from its menu entry's Exec line under Xvfb, then removes the package again.
# Usage: scripts/lib/test-package.sh [build folder, default build-package]. Needs root.
set -euo pipefail
source "$(dirname "$0")/common.sh"

build="${1:-$keyfall_root/build-package}"
entry=/usr/share/applications/keyfall.desktop
font_link=/usr/share/games/keyfall/fonts/freesansbold.ttf

fail() {
    echo "test-package: FAILED: $*" >&2
    exit 1
}

keyfall_install "${keyfall_build_packages[@]}" "${keyfall_package_packages[@]}"
[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
if dpkg-query -W -f='${Status}' keyfall 2>/dev/null | grep -q 'install ok installed'; then
    fail "keyfall is installed already; remove it first (apt-get purge keyfall)"
fi

# Prints Debian's flags of one kind, with every hardening feature on, as lintian expects them.
buildflags() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}

echo "== package: build"
keyfall_build "$build" -DCMAKE_BUILD_TYPE=Release -DKEYFALL_BUILD_TESTS=OFF -DKEYFALL_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr -DKEYFALL_LINK_SYSTEM_FONT=ON \
    -DCMAKE_CXX_FLAGS="$(buildflags CXXFLAGS) $(buildflags CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(buildflags LDFLAGS)" >/dev/null
rm -f "$build"/keyfall_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/keyfall_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"
echo "made $deb"

echo "== package: fields and contents"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in fonts-freefont-ttf libsdl2-2.0-0 libsdl2-ttf-2.0-0 libc6; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
contents="$(dpkg-deb -c "$deb")"
grep -q ' \./usr/games/keyfall$' <<<"$contents" || fail "no /usr/games/keyfall in the package"
grep -q " \.$font_link -> \.\./\.\./\.\./fonts/truetype/freefont/FreeSansBold\.ttf$" <<<"$contents" ||
    fail "$font_link is not a relative link to fonts-freefont-ttf's FreeSansBold.ttf"
if grep -Eq '^-.*\.(ttf|otf)$' <<<"$contents"; then
    fail "the package carries a font file of its own"
fi

echo "== package: lintian"
lintian "$deb" || fail "lintian reports errors"

scratch="$(mktemp -d /tmp/keyfall-package.XXXXXX)"
installed=0
clean_up() {
    if [ "$installed" -eq 1 ]; then
        env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q keyfall >/dev/null
    fi
    rm -rf "$scratch"
}
trap clean_up EXIT

echo "== package: install with apt"
installed=1
env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >/dev/null
[ -x /usr/games/keyfall ] || fail "/usr/games/keyfall is not there"
[ -L "$font_link" ] || fail "$font_link is not a symbolic link"
owner="$(dpkg-query -S "$(readlink -e "$font_link")" 2>/dev/null)" || fail "$font_link is broken"
[ "${owner%%:*}" = fonts-freefont-ttf ] || fail "$font_link leads to a file of $owner"
[ -f /usr/share/icons/hicolor/scalable/apps/keyfall.svg ] || fail "no icon in the hicolor theme"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"

echo "== package: play the installed game from its menu entry"
exec_line="$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$entry")"
[ -n "$exec_line" ] || fail "$entry has no Exec line"
# Field codes such as %f stand for files the menu would pass; the game takes none.
read -r -a command <<<"${exec_line//%[fFuUick]/}"
echo "Exec=$exec_line"
python3 "$keyfall_root/tests/install/window_check.py" --cwd "$scratch" -- "${command[@]}" ||
    fail "the installed game did not play and close cleanly"

echo "== package: remove"
env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q keyfall >/dev/null
installed=0
status="$(dpkg-query -W -f='${Status}' keyfall 2>/dev/null || true)"
[[ -z "$status" || "$status" == *not-installed ]] || fail "keyfall is left as: $status"
[ ! -e /usr/games/keyfall ] && [ ! -e "$entry" ] && [ ! -e /usr/share/games/keyfall ] ||
    fail "files of keyfall are left after apt-get purge"
echo "package: built, lintian-clean, installed, played, closed with status 0 and removed"
