# roots.sh: minimal Debian systems (nothing in them but apt), made with mmdebstrap from this
# machine's own apt sources and kept in the cache between runs, and a way to run a command in one.
# Sourced, not run; needs common.sh first, root, mmdebstrap and util-linux.
# shellcheck shell=bash

keyfall_roots_cache="${KEYFALL_CACHE_DIR:-/var/cache/keyfall}/roots"

# Prints this machine's Debian apt sources as one-line `deb` entries with their suites moved to
# SUITE (bookworm-updates becomes trixie-updates, and so on), so that a root of any release
# comes from wherever this machine's apt goes.
keyfall_root_sources() {
    local suite="$1" codename
    # shellcheck source=/dev/null # the machine's file, not the repository's
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    # shellcheck disable=SC2016 # apt's fields, which apt-get fills in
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
    # Compressed with gzip, the one form piuparts takes for its base system.
    tarball="$keyfall_roots_cache/$suite-$key.tar.gz"
    mkdir -p "$keyfall_roots_cache"
    # Scripts that run side by side may want the same root: the first makes it, the others wait.
    (
        flock 9
        if [ ! -s "$tarball" ]; then
            local lines=() part="$keyfall_roots_cache/part-$suite-$key.tar.gz"
            mapfile -t lines <<<"$sources"
            echo "keyfall: making a minimal $suite root with mmdebstrap" >&2
            mmdebstrap --quiet --variant=apt --format=tar "$suite" "$part" "${lines[@]}" >&2
            mv "$part" "$tarball"
        fi
    ) 9>"$keyfall_roots_cache/$suite-$key.lock"
    echo "$tarball"
}

# Unpacks a fresh minimal SUITE root into the empty or missing folder DIR.
keyfall_root_unpack() {
    local tarball
    tarball="$(keyfall_root_tarball "$1")"
    mkdir -p "$2"
    tar -C "$2" -xf "$tarball"
}

# Links (or, across file systems, copies) the packages in folder FROM into folder TO, keeping those
# that TO has already.
keyfall_root_copy_debs() {
    local deb
    for deb in "$1"/*.deb; do
        [ -e "$deb" ] || continue
        cp -l -n "$deb" "$2/" 2>/dev/null || cp -n "$deb" "$2/"
    done
}

# Runs a command as root in the root at DIR, in a mount namespace of its own: /proc, /sys and
# /dev are the machine's, so are the X servers' sockets (a display of this machine can be used
# there). The mounts end with the command, so removing DIR afterwards never reaches the machine's
# own folders. The packages apt downloaded are linked into the cache for the next root of the same
# suite, and linked out of it before: each root keeps its own folder, as apt locks it while it
# downloads and roots may run side by side. Set KEYFALL_ROOT_ENV to NAME=VALUE words to pass to
# the command, and KEYFALL_ROOT_BIND to lines of HOST_DIR:ROOT_DIR to show the machine's folder
# HOST_DIR at ROOT_DIR in the root (HOST_DIR may hold spaces and colons, ROOT_DIR no colon).
keyfall_root_run() {
    local dir="$1" suite archives status=0 line binds=() env_words=()
    shift
    # shellcheck source=/dev/null # the root's own file, made by mmdebstrap
    suite="$(. "$dir/etc/os-release" && echo "${VERSION_CODENAME:-unknown}")"
    while IFS= read -r line; do
        [ -z "$line" ] || binds+=("${line%:*}" "${line##*:}")
    done <<<"${KEYFALL_ROOT_BIND:-}"
    read -r -d '' -a env_words <<<"${KEYFALL_ROOT_ENV:-}" || true
    archives="$keyfall_roots_cache/apt-archives-$suite"
    mkdir -p "$archives" "$dir/tmp/.X11-unix" "$dir/var/cache/apt/archives"
    keyfall_root_copy_debs "$archives" "$dir/var/cache/apt/archives"
    cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private -- sh -euc '
        dir="$1" binds="$2"
        shift 2
        mount -t proc proc "$dir/proc"
        mount --rbind /sys "$dir/sys"
        mount --rbind /dev "$dir/dev"
        mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
        while [ "$binds" -gt 0 ]; do
            mkdir -p "$dir$2"
            mount --bind "$1" "$dir$2"
            shift 2
            binds=$((binds - 1))
        done
        exec chroot "$dir" "$@"
    ' keyfall-root "$dir" $((${#binds[@]} / 2)) "${binds[@]}" \
        env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 "${env_words[@]}" "$@" || status=$?
    keyfall_root_copy_debs "$dir/var/cache/apt/archives" "$archives"
    return "$status"
}
