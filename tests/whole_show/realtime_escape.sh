#!/bin/sh
# A few seconds of the show in real time in a window on a private X server,
# ended with Escape: exit code 0, the credit lines, and nothing on stderr
# that a sanitizer reports (for the sanitizer builds of scripts/test.sh).
# Usage: realtime_escape.sh SHOW DATA_DIR [SECONDS]
set -u
show=$(readlink -f "$1")
data=$(readlink -f "$2")
seconds=${3:-4}
work=$(mktemp -d)
xvfb_pid=""
show_pid=""
cleanup() {
    [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

Xvfb -displayfd 3 -ac -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

cd "$data"
"$show" > "$work/out" 2> "$work/err" &
show_pid=$!
window=""
for _ in $(seq 600); do
    window=$(xdotool search --name '^vestrel$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
done
sleep "$seconds"
if [ -z "$window" ]; then
    fail "no window appeared"
elif ! kill -0 "$show_pid" 2>/dev/null; then
    fail "the show ended before Escape"
else
    # Held for a second: the show looks at the key once a frame.
    xdotool windowfocus --sync "$window" keydown Escape
    sleep 1
    xdotool keyup Escape
fi
# The show ends within a few frames of Escape; give a slow build time.
for _ in $(seq 300); do kill -0 "$show_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$show_pid" 2>/dev/null; then
    fail "the show did not end after Escape"
    kill "$show_pid"
fi
wait "$show_pid"
rc=$?
show_pid=""
[ $rc -eq 0 ] || fail "exit code $rc, expected 0"
grep -q 'Tressil 2000' "$work/out" || fail "no credit lines"
if grep -Eq 'ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:' "$work/err"; then
    fail "sanitizer reports on stderr:"
    cat "$work/err"
fi

[ $failures -eq 0 ] && echo "real-time run ended with Escape: ok"
exit $failures
