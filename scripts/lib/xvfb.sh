# xvfb.sh: a private desktop for one script: Xvfb, or weston nested in Xvfb. Sourced, not run.
# Expects bash with `set -euo pipefail`. The servers are started by tests/e2e/displays.py, the
# one start-up that the end-to-end and install tests use too.
# shellcheck shell=bash
# shellcheck disable=SC2034 # what its functions set (keyfall_session_env, ...) is for the caller

keyfall_displays_py="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tests/e2e/displays.py"

# Starts a desktop of the kind given (x11, wayland or xwayland; see displays.py) with its servers'
# logs in the folder given, and any further Xvfb arguments; it is stopped when the script exits.
# Sets keyfall_session_env to the session's environment as NAME=VALUE words (keyfall_enter_session
# makes it a shell's) and keyfall_view_display to the X display that shows the picture. On
# failure prints the logs and exits 1.
keyfall_start_desktop() {
    local kind="$1" folder="$2"
    shift 2
    rm -f "$folder/environment"
    # The server keeps running while this pipe is open: if the script dies, even killed, the
    # pipe closes and the servers end with it.
    exec {keyfall_desktop_fd}> >(exec python3 "$keyfall_displays_py" serve "$kind" "$folder" "$@" \
        >"$folder/displays.log" 2>&1)
    keyfall_desktop_pid=$!
    trap keyfall_stop_xvfb EXIT
    local _
    for _ in $(seq 600); do
        [ -s "$folder/environment" ] && break
        kill -0 "$keyfall_desktop_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$folder/environment" ]; then
        echo "the $kind desktop did not start:" >&2
        cat "$folder/displays.log" "$folder"/*.log >&2 || true
        exit 1
    fi
    # KEYFALL_VIEW_* say where the tests look at the picture; the program has no use for them.
    mapfile -t keyfall_session_env < <(grep -v '^KEYFALL_VIEW_' "$folder/environment")
    keyfall_view_display="$(sed -n 's/^KEYFALL_VIEW_DISPLAY=//p' "$folder/environment")"
}

# Makes this shell's environment the desktop's session, for the program it then becomes: without
# the session variables it had (displays.py's SESSION_VARIABLES), with the desktop's. Called in
# the subshell that runs the program.
keyfall_enter_session() {
    local setting
    unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SDL_VIDEODRIVER XDG_RUNTIME_DIR
    for setting in "${keyfall_session_env[@]}"; do
        export "${setting?}"
    done
}

# Starts a private Xvfb, with any further Xvfb arguments, on a display number it picks itself, and
# stops it when the script exits; its log goes in the folder given. Sets keyfall_xvfb_display
# (such as ":1").
keyfall_start_xvfb() {
    keyfall_start_desktop x11 "$@"
    keyfall_xvfb_display="$keyfall_view_display"
}

# Stops the desktop that keyfall_start_desktop started, if any, and runs keyfall_xvfb_cleanup if
# the script defined one.
keyfall_stop_xvfb() {
    if [ -n "${keyfall_desktop_pid:-}" ]; then
        exec {keyfall_desktop_fd}>&-
        wait "$keyfall_desktop_pid" 2>/dev/null || true
        keyfall_desktop_pid=""
    fi
    if declare -F keyfall_xvfb_cleanup >/dev/null; then
        keyfall_xvfb_cleanup
    fi
}
