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
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/common/checks.sh
. "$here/../common/checks.sh"
# shellcheck source=tests/common/xvfb.sh
. "$here/../common/xvfb.sh"
show_pid=""
trap 'clean_up_window_test "$show_pid"' EXIT

start_xvfb

cd "$data"
"$show" > "$work/out" 2> "$work/err" &
show_pid=$!
window=$(find_window '^vestrel$' 600)
sleep "$seconds"
if [ -z "$window" ]; then
    fail "no window appeared"
elif ! kill -0 "$show_pid" 2>/dev/null; then
    fail "the show ended before Escape"
else
    hold_escape "$window"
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
