#!/bin/sh
# The picture on common screens under Xvfb, windowed and fullscreen, read
# back from the screen: the viewer paused on a frame shows exactly the
# capture's frame of that tick, scaled into the rectangle each way of
# scaling gives (sharp by default, --scale and VESTREL_SCALE choosing).
set -u
view=$(readlink -f "$1")
capture=$(readlink -f "$2")
check=$(readlink -f "$3")
data=$(readlink -f "$4")
work=$(mktemp -d)
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/common/checks.sh
. "$here/../common/checks.sh"
# shellcheck source=tests/common/xvfb.sh
. "$here/../common/xvfb.sh"
view_pid=""
trap 'clean_up_window_test "$view_pid"' EXIT

tick=1500
(cd "$data" && "$capture" --quiet --png "$work/frames" --ticks $tick > /dev/null) ||
    { echo "FAIL: no capture"; exit 1; }
frame="$work/frames/frame_0$tick.png"

window=""
# start ARGS...: the viewer paused on the frame, its window found and shown.
start() {
    (cd "$data" && exec "$view" --paused --tick $tick "$@") > "$work/view.out" 2>&1 &
    view_pid=$!
    window=$(find_window '^vestrel-view' 300)
    [ -n "$window" ] || { fail "no viewer window for $*"; return 1; }
    for _ in $(seq 300); do
        xdotool getwindowname "$window" | grep -q " tick $tick " && return 0
        sleep 0.1
    done
    fail "the viewer never reached tick $tick"
}
finish() {
    xdotool windowfocus --sync "$window" key Escape
    wait "$view_pid"
    view_pid=""
}
size_of() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }
# shows WHAT SCALE X Y W H [WINDOW]: the output shows the frame so, within
# a few seconds (a resize or fullscreen takes a moment).
shows() {
    what=$1; shift
    for _ in $(seq 50); do
        "$check" match "$frame" "$@" > "$work/check.out" 2>&1 && return 0
        sleep 0.1
    done
    fail "$what: $(head -n 3 "$work/check.out" | tr '\n' ' ')"
}
fullscreen() {
    xdotool windowfocus --sync "$window" key F11
    for _ in $(seq 50); do [ "$(size_of)" = "$1" ] && return 0; sleep 0.1; done
    fail "F11 gave $(size_of), expected $1"
}

# Each screen: the window as it opens (twice the size where there is room),
# then fullscreen; sharp, as by default.
for case in "1366x768 640x480 171 0 1024 768" "1920x1080 1280x960 240 0 1440 1080" \
            "1280x1024 1280x960 0 32 1280 960" "800x600 640x480 0 0 800 600"; do
    set -- $case
    screen=$1 opened=$2; shift 2
    start_xvfb "$screen"
    if start; then
        [ "$(size_of)" = "$opened" ] || fail "$screen: the window opened at $(size_of)"
        shows "$screen windowed" sharp 0 0 $(echo "$opened" | tr x ' ') "$window"
        fullscreen "$screen"
        shows "$screen fullscreen" sharp "$@"
        finish
    fi
    kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
done

# On the laptop screen: windows resized to odd sizes, larger and smaller
# than the frame.
start_xvfb 1366x768
if start; then
    xdotool windowsize "$window" 1000 600
    shows "window 1000x600" sharp 100 0 800 600 "$window"
    xdotool windowsize "$window" 400 300
    shows "window 400x300" sharp 0 0 400 300 "$window"
    finish
fi
kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""

# The other ways of scaling by option and by environment, where all three
# differ (sharp takes a 2x step there).
start_xvfb 1920x1080
# fullscreen_case WHAT 'VIEWER ARGS' SCALE X Y W H: the viewer so started,
# fullscreen, shows the frame so scaled.
fullscreen_case() {
    what=$1 args=$2
    shift 2
    # shellcheck disable=SC2086  # the arguments split as words
    start $args || return
    fullscreen 1920x1080
    shows "$what" "$@"
    finish
}
fullscreen_case "--scale integer" "--scale integer" integer 320 60 1280 960
export VESTREL_SCALE=smooth
if start; then
    fullscreen 1920x1080
    shows "VESTREL_SCALE=smooth" smooth 240 0 1440 1080
    "$check" match "$frame" sharp 240 0 1440 1080 > /dev/null &&
        fail "sharp and smooth look the same at 1920x1080"
    finish
fi
fullscreen_case "--scale over VESTREL_SCALE" "--scale sharp" sharp 240 0 1440 1080
export VESTREL_SCALE=crisp
fullscreen_case "an unknown VESTREL_SCALE" "" sharp 240 0 1440 1080
grep -qx 'vestrel: VESTREL_SCALE=crisp is not one of sharp, integer, smooth; using sharp' \
    "$work/view.out" || fail "no warning for VESTREL_SCALE=crisp: $(cat "$work/view.out")"
unset VESTREL_SCALE
expect_exit 10 "$view" --scale crisp
[ $failures -eq 0 ] && echo "the frame is shown scaled as it should be on every screen"
exit $failures
