#!/bin/sh
# The program's exit paths as a new user meets them: no display, no music
# file, the set-up screen cancelled, and a real window ended with Escape.
set -u
show=$(readlink -f "$1")
data=$(readlink -f "$2")
work=$(mktemp -d)
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/common/checks.sh
. "$here/../common/checks.sh"
# shellcheck source=tests/common/xvfb.sh
. "$here/../common/xvfb.sh"
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    tmux kill-session -t vestrel-setup-$$ 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# 1. No display at all: one error line, exit code 1.
cd "$data"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$show" > "$work/nodisplay.out" 2>/dev/null
rc=$?
[ $rc -eq 1 ] || fail "no display: exit code $rc, expected 1"
tail -n 1 "$work/nodisplay.out" | grep -qx 'ptc error: unable to init hicolor mode!' ||
    fail "no display: last line is '$(tail -n 1 "$work/nodisplay.out")'"

# A private X server for the rest; it picks a free display number itself.
start_xvfb

# 2. The music module is missing: the display opens and closes, exit code 4.
mkdir "$work/nomusic"
ln -s "$data/vestrel.y2k" "$work/nomusic/vestrel.y2k"
(cd "$work/nomusic" && "$show" > "$work/nomusic.out" 2>/dev/null)
rc=$?
[ $rc -eq 4 ] || fail "no music: exit code $rc, expected 4"
tail -n 1 "$work/nomusic.out" | grep -q '^ptc error: ' ||
    fail "no music: last line is '$(tail -n 1 "$work/nomusic.out")'"
[ "$(grep -c 'ptc error' "$work/nomusic.out")" -eq 1 ] || fail "no music: not exactly one error line"

# 3. The set-up screen, cancelled with Escape in a terminal: exit code 3, no message.
tmux new-session -d -s vestrel-setup-$$ -x 100 -y 40 \
    "cd '$data' && '$show' setup > '$work/setup.out' 2>&1; echo \$? > '$work/setup.rc'"
# Wait until the screen is drawn (the terminal is in raw mode by then).
for _ in $(seq 200); do
    tmux capture-pane -p -t vestrel-setup-$$ 2>/dev/null | grep -q 'Interpolating' && break
    sleep 0.1
done
tmux send-keys -t vestrel-setup-$$ Escape
for _ in $(seq 100); do [ -s "$work/setup.rc" ] && break; sleep 0.1; done
rc=$(cat "$work/setup.rc" 2>/dev/null || echo none)
[ "$rc" = 3 ] || fail "set-up cancelled: exit code $rc, expected 3"
grep -q 'ptc error' "$work/setup.out" && fail "set-up cancelled: printed an error"

# 4. A real window, ended with an Escape press: exit code 0 and the credits.
"$show" > "$work/window.out" 2>/dev/null &
show_pid=$!
window=$(find_window '^vestrel$' 300)
if [ -z "$window" ]; then
    fail "window: no window appeared"
    kill "$show_pid" 2>/dev/null
else
    sleep 3
    # F11 without a window manager: the window is laid over the whole screen.
    xdotool windowfocus --sync "$window" key F11
    for _ in $(seq 50); do
        xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1280x1024' && break
        sleep 0.1
    done
    xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1280x1024' ||
        fail "window: F11 gave $(xdotool getwindowgeometry "$window" | grep Geometry)"
    hold_escape "$window"
fi
wait "$show_pid"
rc=$?
[ $rc -eq 0 ] || fail "window: exit code $rc, expected 0"
grep -q 'Tressil 2000' "$work/window.out" || fail "window: no credit lines"
head -n 4 "$work/window.out" | tr '\n' ' ' | grep -q '^Math Textures Scene Music $' ||
    fail "window: progress words are '$(head -n 4 "$work/window.out" | tr '\n' ' ')'"

[ $failures -eq 0 ] && echo "exit paths ok"
exit $failures
