# xvfb.sh: a private Xvfb for one script. Sourced, not run. Expects bash with `set -euo pipefail`.

# Starts Xvfb on a display it picks itself (so runs never collide), with any further Xvfb
# arguments, and stops it when the script exits; the display's log and number go in the folder
# given. Sets keyfall_xvfb_display (such as ":1"); on failure prints the log and exits 1.
keyfall_start_xvfb() {
    local folder="$1"
    shift
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "$@" \
        3>"$folder/display" 2>"$folder/xvfb.log" &
    keyfall_xvfb_pid=$!
    trap keyfall_stop_xvfb EXIT
    local _
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$folder/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$folder/xvfb.log" >&2
        exit 1
    fi
    keyfall_xvfb_display=":$(head -n 1 "$folder/display")"
}

# Stops the Xvfb that keyfall_start_xvfb started, if any, and runs keyfall_xvfb_cleanup if the
# script defined one.
keyfall_stop_xvfb() {
    if [ -n "${keyfall_xvfb_pid:-}" ]; then
        kill "$keyfall_xvfb_pid" 2>/dev/null || true
        wait "$keyfall_xvfb_pid" 2>/dev/null || true
        keyfall_xvfb_pid=""
    fi
    if declare -F keyfall_xvfb_cleanup >/dev/null; then
        keyfall_xvfb_cleanup
    fi
}
