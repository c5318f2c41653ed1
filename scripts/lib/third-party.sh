# third-party.sh: SDL2, SDL2_ttf and FreeType from Debian 12's own source packages, built with
# CMake as static libraries into a prefix, for builds that cannot use Debian's binary packages
# (another system, another architecture). Sourced after common.sh, not run. Expects bash with
# `set -euo pipefail`.
#
# A caller sets the build's flavour before calling keyfall_third_party:
#   keyfall_tp_cmake=(cmake -DCMAKE_TOOLCHAIN_FILE=...)   # or (emcmake cmake): runs the configure step
#   keyfall_tp_options=(...)            # CMake options for all three libraries
#   keyfall_tp_freetype_options=(...)   # and for each one
#   keyfall_tp_sdl2_options=(...)
#   keyfall_tp_sdl2_ttf_options=(...)
#   keyfall_tp_key="..."                # anything else the result depends on (a toolchain file's text)
#   keyfall_third_party FLAVOUR WORK_DIR   # sets keyfall_tp_prefix to the installed prefix
#
# The three are the versions Debian 12 builds the game with; apt-get source checks the source
# packages against the archive's signed index, so nothing unsigned enters the build.
# shellcheck shell=bash

# The upstream versions the Debian build uses; a source package with another one stops the build.
keyfall_tp_sdl2_version=2.26.5
keyfall_tp_sdl2_ttf_version=2.20.1
keyfall_tp_freetype_version=2.12.1

# What fetching and unpacking the sources needs (dpkg-source unpacks and applies Debian's patches).
# shellcheck disable=SC2034 # for the scripts that source this file
keyfall_third_party_packages=(
    dpkg-dev cmake make util-linux coreutils
)

# Where built prefixes are kept between runs, outside any clone; KEYFALL_CACHE=off builds afresh
# into the work folder every time.
keyfall_tp_cache_root="${KEYFALL_CACHE_DIR:-/var/cache/keyfall}/third-party"

# Writes the deb-src entries for every deb entry of the machine's apt sources into the folder
# DEST: classic sources.list lines into DEST/sources.list, deb822 stanzas into DEST/sources.list.d/
# with the same fields (URIs, suites, components, Signed-By with an inline key too) and Types
# deb-src. Disabled stanzas and lines are left out; files apt ignores are ignored.
keyfall_tp_write_deb_src() {
    local dest="$1"
    local list_dir main_list
    eval "$(apt-config shell list_dir Dir::Etc::sourceparts/d main_list Dir::Etc::sourcelist/f)"
    mkdir -p "$dest/sources.list.d"
    : >"$dest/sources.list"
    local f
    for f in "$main_list" "$list_dir"/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >>"$dest/sources.list"
    done
    for f in "$list_dir"/*.sources; do
        [ -f "$f" ] || continue
        awk '
            function flush() {
                if (stanza != "" && types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no")
                    printf "Types: deb-src\n%s\n", stanza
                stanza = types = enabled = ""
            }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[Tt]ypes:/ { types = substr($0, 7); next }
            /^[Ee]nabled:/ { enabled = substr($0, 9); gsub(/[ \t]/, "", enabled) }
            { stanza = stanza $0 "\n" }
            END { flush() }
        ' "$f" >"$dest/sources.list.d/$(basename "$f")"
    done
}

# Fetches and unpacks the three source packages into DEST with apt-get source through a private
# apt configuration (its own source list and package lists under DEST), then checks each upstream
# version. Sets keyfall_tp_src_freetype, keyfall_tp_src_sdl2 and keyfall_tp_src_sdl2_ttf.
keyfall_tp_fetch_sources() {
    local dest="$1"
    rm -rf "$dest"
    mkdir -p "$dest/apt/lists/partial" "$dest/src"
    keyfall_tp_write_deb_src "$dest/apt"
    if ! grep -qs '^deb-src\|^Types: deb-src' "$dest/apt/sources.list" "$dest/apt/sources.list.d"/*; then
        echo "keyfall: no deb entry in the machine's apt sources to derive deb-src entries from" >&2
        return 1
    fi
    # The private lists and source list leave the system's untouched; no binary cache is written,
    # and the downloads run as root in a folder only root may enter.
    local apt_options=(
        -o "Dir::Etc::SourceList=$dest/apt/sources.list"
        -o "Dir::Etc::SourceParts=$dest/apt/sources.list.d"
        -o "Dir::State::Lists=$dest/apt/lists"
        -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
        -o "APT::Sandbox::User=root"
    )
    echo "keyfall: fetching the source packages of libsdl2, libsdl2-ttf and freetype"
    apt-get "${apt_options[@]}" -q update >"$dest/apt/update.log" 2>&1 || {
        cat "$dest/apt/update.log" >&2
        return 1
    }
    (cd "$dest/src" && apt-get "${apt_options[@]}" -q source --only-source \
        libsdl2 libsdl2-ttf freetype >"$dest/apt/source.log" 2>&1) || {
        cat "$dest/apt/source.log" >&2
        return 1
    }
    keyfall_tp_src_sdl2="$(keyfall_tp_checked_source "$dest/src" libsdl2 "$keyfall_tp_sdl2_version")"
    keyfall_tp_src_sdl2_ttf="$(keyfall_tp_checked_source "$dest/src" libsdl2-ttf \
        "$keyfall_tp_sdl2_ttf_version")"
    keyfall_tp_src_freetype="$(keyfall_tp_checked_source "$dest/src" freetype \
        "$keyfall_tp_freetype_version")"
}

# Prints the unpacked folder of source package PACKAGE in DIR after checking that its upstream
# version (the Debian version without epoch, revision and repack suffix) is VERSION.
keyfall_tp_checked_source() {
    local dir="$1" package="$2" version="$3"
    local dsc
    dsc="$(find "$dir" -maxdepth 1 -name "${package}_*.dsc" | head -n 1)"
    if [ -z "$dsc" ]; then
        echo "keyfall: apt-get source left no ${package}_*.dsc" >&2
        return 1
    fi
    local debian_version upstream
    debian_version="$(sed -n 's/^Version: //p' "$dsc")"
    upstream="${debian_version#*:}"
    upstream="${upstream%-*}"
    upstream="${upstream%%+*}"
    if [ "$upstream" != "$version" ]; then
        echo "keyfall: $package is $debian_version in the archive; the build needs $version" >&2
        return 1
    fi
    local unpacked="$dir/$package-${debian_version#*:}"
    unpacked="${unpacked%-*}"
    if ! [ -f "$unpacked/CMakeLists.txt" ]; then
        echo "keyfall: $package's sources are not in $unpacked" >&2
        return 1
    fi
    echo "keyfall: $package $debian_version" >&2
    echo "$unpacked"
}

# Configures, builds and installs one library with CMake: SOURCE BUILD PREFIX COMMAND_ARRAY
# [OPTION...]. COMMAND_ARRAY names an array holding the configure command (cmake with a
# toolchain file, emcmake cmake, ...). The prefix is searched first for the libraries installed
# before, and the library is static. The folders of the sources, the build and the prefix are
# written relative (as in assertions' file names), so that a library built in any folder, from
# the cache or afresh, puts the same bytes into a program.
keyfall_cmake_library() {
    local source="$1" build="$2" prefix="$3"
    local -n configure_command="$4"
    shift 4
    echo "keyfall: building $(basename "$source") into $prefix"
    local maps
    maps="$(keyfall_prefix_map "$(dirname "$source")/" "")"
    maps+=" $(keyfall_prefix_map "$(dirname "$build")/" "")"
    maps+=" $(keyfall_prefix_map "$prefix/" "")"
    if ! CFLAGS="$maps" CXXFLAGS="$maps" \
        "${configure_command[@]}" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
        >"$build.log" 2>&1 ||
        ! cmake --build "$build" --parallel "$(nproc)" >>"$build.log" 2>&1 ||
        ! cmake --install "$build" >>"$build.log" 2>&1; then
        tail -n 60 "$build.log" >&2
        echo "keyfall: building $(basename "$source") failed; the whole log is $build.log" >&2
        return 1
    fi
}

# Builds the three libraries for one flavour, or reuses a cached build of the same flavour,
# versions, options and this file: FLAVOUR WORK_DIR. Sets keyfall_tp_prefix. Two runs at once
# wait for each other on a lock; a run stopped half-way leaves no entry that counts as done.
# shellcheck disable=SC2154 # the caller sets the keyfall_tp_* options first (see the top)
keyfall_third_party() {
    local flavour="$1" work="$2"
    mkdir -p "$work"
    local key
    key="$(
        {
            printf '%s\n' "$flavour" "$keyfall_tp_sdl2_version" "$keyfall_tp_sdl2_ttf_version" \
                "$keyfall_tp_freetype_version" "${keyfall_tp_key:-}"
            # Paths inside the clone count from its root, so that every clone (CI's is a fresh
            # one in another folder) finds the same entry.
            printf '%s\n' "${keyfall_tp_cmake[@]//"$keyfall_root"/}" \
                -- "${keyfall_tp_options[@]//"$keyfall_root"/}" \
                -- "${keyfall_tp_freetype_options[@]//"$keyfall_root"/}" \
                -- "${keyfall_tp_sdl2_options[@]//"$keyfall_root"/}" \
                -- "${keyfall_tp_sdl2_ttf_options[@]//"$keyfall_root"/}"
            cat "${BASH_SOURCE[0]}"
        } | sha256sum | cut -c1-16
    )"
    local lock
    if [ "${KEYFALL_CACHE:-on}" != off ] && mkdir -p "$keyfall_tp_cache_root" 2>/dev/null &&
        [ -w "$keyfall_tp_cache_root" ]; then
        keyfall_tp_prefix="$keyfall_tp_cache_root/$flavour-$key"
        lock="$keyfall_tp_prefix.lock"
    else
        keyfall_tp_prefix="$work/prefix"
        lock="$work/prefix.lock"
    fi
    (
        flock 9
        if [ -f "$keyfall_tp_prefix/.complete" ]; then
            echo "keyfall: SDL2, SDL2_ttf and FreeType for $flavour from $keyfall_tp_prefix"
            exit 0
        fi
        rm -rf "$keyfall_tp_prefix" "$work/build"
        keyfall_tp_fetch_sources "$work/sources"
        mkdir -p "$work/build"
        keyfall_cmake_library "$keyfall_tp_src_freetype" "$work/build/freetype" \
            "$keyfall_tp_prefix" keyfall_tp_cmake "${keyfall_tp_options[@]}" \
            "${keyfall_tp_freetype_options[@]}"
        keyfall_cmake_library "$keyfall_tp_src_sdl2" "$work/build/sdl2" "$keyfall_tp_prefix" \
            keyfall_tp_cmake "${keyfall_tp_options[@]}" "${keyfall_tp_sdl2_options[@]}"
        keyfall_cmake_library "$keyfall_tp_src_sdl2_ttf" "$work/build/sdl2-ttf" \
            "$keyfall_tp_prefix" keyfall_tp_cmake "${keyfall_tp_options[@]}" \
            "${keyfall_tp_sdl2_ttf_options[@]}"
        touch "$keyfall_tp_prefix/.complete"
    ) 9>"$lock"
}
