# shellcheck shell=sh
# Sourced by the window tests, after $work (a scratch folder) is made. The
# caller's exit trap kills $xvfb_pid.
xvfb_pid=""

# clean_up_window_test [PID]: at a window test's exit, the program under
# test (when it was started), the server and the scratch folder go. Set as
# trap 'clean_up_window_test "$pid"' EXIT, so the pid is read at the exit.
clean_up_window_test() {
    [ -n "${1:-}" ] && kill "$1" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}

# start_xvfb [WxH]: a private X server (1280x1024 unless given), which
# picks a free display number itself, as DISPLAY; the test ends here when
# it does not start.
start_xvfb() {
    rm -f "$work/display"
    # -noreset: a program that connects just as the last one left must not
    # meet a server in the middle of its reset.
    Xvfb -displayfd 3 -ac -noreset -screen 0 "${1:-1280x1024}x24" -nolisten tcp 3>"$work/display" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
}

# find_window NAME_PATTERN TENTHS: prints the first window whose name
# matches and which is still the one found a second later, waiting up to
# TENTHS tenths of a second; empty when none came. (SDL replaces its first
# window while it sets up its renderer: on a busy machine the first one
# can still be found.)
find_window() {
    seen=""
    for _ in $(seq "$2"); do
        found=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        if [ -n "$found" ] && [ "$found" = "$seen" ]; then
            echo "$found"
            return
        fi
        if [ -n "$found" ]; then
            seen=$found
            sleep 1
        else
            sleep 0.1
        fi
    done
}

# hold_escape WINDOW: Escape held for a second (the show looks at the key
# once a frame).
hold_escape() {
    xdotool windowfocus --sync "$1" keydown Escape
    sleep 1
    xdotool keyup Escape
}
