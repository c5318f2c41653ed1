# common.sh: set-up shared by the scripts: install what is missing, then configure and build.
# Sourced, not run. Expects bash with `set -euo pipefail`.
# shellcheck shell=bash
# shellcheck disable=SC2034 # the package lists and keyfall_deb are for the scripts sourcing it

keyfall_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# What building and playing need.
keyfall_build_packages=(
    build-essential cmake pkg-config
    libsdl2-dev libsdl2-ttf-dev fonts-freefont-ttf
)

# What scripts/lint needs.
keyfall_lint_packages=(git python3 clang-format clang-tidy flake8 shellcheck)

# What the tests need on top.
keyfall_test_packages=(
    "${keyfall_lint_packages[@]}" libgtest-dev
    xvfb xdotool x11-utils x11-xkb-utils xkb-data libx11-dev openbox
    desktop-file-utils valgrind
)

# What the sanitizer build and the fuzzer need on top (scripts/test-sanitizers and
# scripts/test-fuzz): clang with its libFuzzer and sanitizer runtimes.
keyfall_reliability_packages=(
    clang libclang-rt-dev
)

# What building, checking and installing the Debian package needs on top (scripts/test-package;
# cpack reads the program's dependencies with dpkg-dev's dpkg-shlibdeps, and picks the files to
# read with `file`).
keyfall_package_packages=(
    dpkg-dev file lintian desktop-file-utils xvfb xdotool python3
)

# What the tests and benchmarks on a Wayland desktop need on top (tests/e2e/displays.py): weston
# nested in Xvfb, its Xwayland, software GL for SDL's Wayland windows, and the title bar with its
# close button that SDL draws through libdecor (the plugin a Debian desktop installs with it).
keyfall_wayland_packages=(
    weston xwayland libgl1-mesa-dri libegl-mesa0 libdecor-0-plugin-1-cairo
    xvfb xdotool python3
)

# What scripts/screenshot needs on top: a private X display, the window's picture and PNG.
keyfall_screenshot_packages=(
    xvfb xdotool x11-apps netpbm python3
)

# What trying the game on fresh Debian systems needs on top (scripts/test-fresh): mmdebstrap to
# make them, piuparts to test the package as Debian's archive does, git for a clean clone, and a
# display of this machine for them.
keyfall_fresh_packages=(
    mmdebstrap piuparts util-linux ca-certificates git xvfb xdotool python3
)

# What the benchmarks need on top of building (scripts/bench), and gdb for bench/wayland_soak's
# backtraces.
keyfall_bench_packages=(
    libbenchmark-dev xvfb x11-xkb-utils xkb-data python3 gdb
)

# What the Windows build needs on top (scripts/build-windows): the MinGW-w64 posix-thread
# compilers, NSIS for the installer, and librsvg and icoutils to make the icon from its SVG.
keyfall_windows_packages=(
    cmake make g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    nsis librsvg2-bin icoutils fonts-freefont-ttf python3
)

# What testing the Windows build needs on top: Wine and a display for it.
keyfall_windows_test_packages=(
    wine wine64 xvfb xdotool x11-utils openbox python3
)

# Stops the script with status 1 and the message given on stderr, after the prefix
# keyfall_fail_prefix (by default the script's name and FAILED: "test-fresh: FAILED: ...").
fail() {
    echo "${keyfall_fail_prefix:-${0##*/}: FAILED}: $*" >&2
    exit 1
}

# Installs, with apt-get, those of the given Debian packages that are not installed yet.
keyfall_install() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "keyfall: these packages are missing and only root can install them: ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "keyfall: installing ${missing[*]}"
    # Another script's install may hold apt's lock: wait for it rather than fail.
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
    "${apt[@]}" update -q
    "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
}

# The compiler option that writes folder FROM as TO in what it builds: FROM TO. CMake passes its
# flag variables to the shell as written, so the option is quoted there: a folder with spaces
# stays one argument.
keyfall_prefix_map() {
    printf '"-ffile-prefix-map=%s=%s"' "$1" "$2"
}

# Prints Debian's flags of one kind (CXXFLAGS, CPPFLAGS, LDFLAGS) with every hardening feature on,
# as lintian expects them.
keyfall_buildflags() {
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"
}

# Builds the Debian package as a release does, into build folder DIR with any further CMake
# arguments (its output goes to stdout), and sets keyfall_deb to the package's path. Debian's
# flags harden it, and the clone's folder is written relative in the program.
keyfall_release_deb() {
    local dir="$1" cxxflags
    shift
    cxxflags="$(keyfall_buildflags CXXFLAGS) $(keyfall_buildflags CPPFLAGS)"
    cxxflags+=" $(keyfall_prefix_map "$keyfall_root/" "")"
    keyfall_build "$dir" -DCMAKE_BUILD_TYPE=Release -DKEYFALL_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr -DKEYFALL_LINK_SYSTEM_FONT=ON -DCMAKE_CXX_FLAGS="$cxxflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$(keyfall_buildflags LDFLAGS)" "$@"
    rm -f "$dir"/keyfall_*.deb
    (cd "$dir" && cpack -G DEB)
    local debs=("$dir"/keyfall_*.deb)
    [ -f "${debs[0]}" ] || {
        echo "keyfall: cpack made no package in $dir" >&2
        return 1
    }
    keyfall_deb="${debs[0]}"
}

# Checks a Debian package of the game from the .deb alone, as any architecture's can be checked:
# DEB VERSION ARCH. Its fields (the section, the version, the architecture, Depends naming the
# font's, SDL's and C library's packages) and the layout it installs: the program in /usr/games,
# its font a relative link to fonts-freefont-ttf's FreeSans Bold (no font file of its own), the
# menu entry naming the program, the icon the entry names, the manual page. Prints what is wrong
# and returns 1.
keyfall_check_deb() {
    local deb="$1" version="$2" arch="$3" depends contents needed problems=()
    local font_link=/usr/share/games/keyfall/fonts/freesansbold.ttf
    [ "$(dpkg-deb -f "$deb" Section)" = games ] || problems+=("section is not games")
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || problems+=("version is not $version")
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || problems+=("architecture is not $arch")
    depends="$(dpkg-deb -f "$deb" Depends)"
    for needed in fonts-freefont-ttf libsdl2-2.0-0 libsdl2-ttf-2.0-0 libc6; do
        grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || problems+=("Depends lacks $needed: $depends")
    done
    contents="$(dpkg-deb -c "$deb")"
    for needed in /usr/games/keyfall /usr/share/applications/keyfall.desktop \
        /usr/share/icons/hicolor/scalable/apps/keyfall.svg /usr/share/man/man6/keyfall.6.gz; do
        grep -q "^-.* \.$needed\$" <<<"$contents" || problems+=("no file $needed in the package")
    done
    grep -q " \.$font_link -> \.\./\.\./\.\./fonts/truetype/freefont/FreeSansBold\.ttf$" <<<"$contents" ||
        problems+=("$font_link is not a relative link to fonts-freefont-ttf's FreeSansBold.ttf")
    if grep -Eq '^-.*\.(ttf|otf)$' <<<"$contents"; then
        problems+=("the package carries a font file of its own")
    fi
    local entry
    entry="$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/applications/keyfall.desktop)"
    grep -qx 'Exec=/usr/games/keyfall' <<<"$entry" ||
        problems+=("the menu entry does not start /usr/games/keyfall")
    grep -qx 'Icon=keyfall' <<<"$entry" || problems+=("the menu entry does not name the icon keyfall")
    [ ${#problems[@]} -eq 0 ] && return 0
    local problem
    for problem in "${problems[@]}"; do
        echo "keyfall: $deb: $problem" >&2
    done
    return 1
}

# Configures and builds the tree into the given folder, with any further CMake arguments.
keyfall_build() {
    local dir="$1"
    shift
    cmake -S "$keyfall_root" -B "$dir" "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}

# What the browser build and its tests need on top (scripts/build-web, scripts/play-web and the
# `web` tests): Emscripten, fontTools' pyftsubset (package fonttools) to cut the font down to its
# letters, librsvg to draw the app's icons, headless Chromium and Python's DevTools connection
# (WebSocket) (web/site_server.py names each file's type itself, with no MIME list of the
# machine's); Firefox ESR (driven over WebDriver BiDi, the same WebSocket client) and
# WebKitWebDriver, which runs WebKitGTK's MiniBrowser (its library comes with it), for the page's
# tests in those engines.
keyfall_web_packages=(
    emscripten node-acorn cmake fonts-freefont-ttf fonttools librsvg2-bin
    chromium python3 python3-websocket
    firefox-esr webkit2gtk-driver
)

# What the arm64 build needs (scripts/build-arm64: a Debian root of its own made with mmdebstrap,
# scripts/lib/roots.sh), and testing it on top (ctest -L arm64): Debian's qemu-aarch64 to run the
# program, a display, and lintian and desktop-file-utils for its package.
keyfall_arm64_packages=(mmdebstrap util-linux ca-certificates git)
keyfall_arm64_test_packages=(
    qemu-user xvfb xdotool x11-utils x11-xkb-utils xkb-data openbox python3
    dpkg-dev lintian desktop-file-utils
)

# What scripts/release needs on top of the Debian packages', the Windows and the browser builds'
# packages: git for the commit and its source archive, gzip, and python3 for the zips.
keyfall_release_packages=(
    "${keyfall_build_packages[@]}" "${keyfall_package_packages[@]}" "${keyfall_arm64_packages[@]}"
    "${keyfall_windows_packages[@]}" "${keyfall_web_packages[@]}"
    git gzip python3
)

# What checking that two releases are the same needs on top (scripts/test-reproducible):
# diffoscope to show what differs, disorderfs to list folders in another order, and faketime to
# run the second build with another clock.
keyfall_reproducible_packages=(
    diffoscope-minimal disorderfs fuse3 faketime unzip binutils binutils-mingw-w64-x86-64 xz-utils
)

# Clears the CMake cache of build folder DIR when it was configured against another prefix of
# libraries (PREFIX) than this time: the cache keeps the old prefix's paths. Call before
# configuring, and keyfall_note_prefix after.
keyfall_forget_other_prefix() {
    if [ "$(cat "$1/third-party-prefix.txt" 2>/dev/null)" != "$2" ]; then
        rm -rf "$1/CMakeCache.txt" "$1/CMakeFiles"
    fi
}

# Records that build folder DIR is configured against PREFIX (see keyfall_forget_other_prefix).
keyfall_note_prefix() {
    echo "$2" >"$1/third-party-prefix.txt"
}
