# roots.sh: minimal Debian systems (nothing in them but apt), made with mmdebstrap from this
# machine's own apt sources and kept in the cache between runs, and a way to run a command in one.
# Sourced, not run; needs common.sh first, root, and the packages in keyfall_roots_packages.

# What making and entering a root needs on top.
keyfall_roots_packages=(mmdebstrap util-linux ca-certificates)

keyfall_roots_cache="${KEYFALL_CACHE_DIR:-/var/cache/keyfall}/roots"

# Prints this machine's Debian apt sources as one-line `deb` entries with their suites moved to
# SUITE (bookworm-updates becomes trixie-updates, and so on), so that a root of any release
# comes from wherever this machine's apt goes.
keyfall_root_sources() {
    local suite="$1" codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Origin: Debian' 'Identifier: Packages' |
        sort -u | while read -r uri release component; do
        echo "deb $uri ${release/#$codename/$suite} $component"
    done
}

# Prints the path of a tarball of a minimal SUITE root (bookworm, trixie), making it first when
# the cache has none for these sources. Each use unpacks it afresh (keyfall_root_unpack).
keyfall_root_tarball() {
    local suite="$1" sources key tarball
    sources="$(keyfall_root_sources "$suite")"
    [ -n "$sources" ] || {
        echo "keyfall: no Debian apt sources on this machine to make a $suite root from" >&2
        return 1
    }
    key="$(printf '%s\n' "$sources" | sha256sum | cut -c1-12)"
    tarball="$keyfall_roots_cache/$suite-$key.tar"
    if [ ! -s "$tarball" ]; then
        mkdir -p "$keyfall_roots_cache"
        local lines=()
        mapfile -t lines <<<"$sources"
        echo "keyfall: making a minimal $suite root with mmdebstrap" >&2
        mmdebstrap --quiet --variant=apt --format=tar "$suite" "$tarball.part" "${lines[@]}" >&2
        mv "$tarball.part" "$tarball"
    fi
    echo "$tarball"
}

# Unpacks a fresh minimal SUITE root into the empty or missing folder DIR.
keyfall_root_unpack() {
    local tarball
    tarball="$(keyfall_root_tarball "$1")"
    mkdir -p "$2"
    tar -C "$2" -xf "$tarball"
}

# Runs a command as root in the root at DIR, in a mount namespace of its own: /proc, /sys and
# /dev are the machine's, so are the X servers' sockets (a display of this machine can be used
# there), and apt's downloaded packages are kept in the cache for the next root of the same
# suite. The mounts end with the command, so removing DIR afterwards never reaches the machine's
# own folders. Set KEYFALL_ROOT_ENV to NAME=VALUE words to pass to the command, and
# KEYFALL_ROOT_BIND to lines of HOST_DIR:ROOT_DIR to show the machine's folder HOST_DIR at ROOT_DIR
# in the root (HOST_DIR may hold spaces and colons, ROOT_DIR no colon).
keyfall_root_run() {
    local dir="$1" suite line binds=()
    shift
    suite="$(. "$dir/etc/os-release" && echo "${VERSION_CODENAME:-unknown}")"
    while IFS= read -r line; do
        [ -z "$line" ] || binds+=("${line%:*}" "${line##*:}")
    done <<<"${KEYFALL_ROOT_BIND:-}"
    mkdir -p "$keyfall_roots_cache/apt-archives-$suite/partial" "$dir/tmp/.X11-unix"
    cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private -- sh -euc '
        dir="$1" archives="$2" binds="$3"
        shift 3
        mount -t proc proc "$dir/proc"
        mount --rbind /sys "$dir/sys"
        mount --rbind /dev "$dir/dev"
        mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
        mount --bind "$archives" "$dir/var/cache/apt/archives"
        while [ "$binds" -gt 0 ]; do
            mkdir -p "$dir$2"
            mount --bind "$1" "$dir$2"
            shift 2
            binds=$((binds - 1))
        done
        exec chroot "$dir" "$@"
    ' keyfall-root "$dir" "$keyfall_roots_cache/apt-archives-$suite" $((${#binds[@]} / 2)) "${binds[@]}" \
        env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 ${KEYFALL_ROOT_ENV:-} "$@"
}
