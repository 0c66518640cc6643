#!/bin/sh
# The viewer in a real window under Xvfb, driven by xdotool: seek, step,
# pause, play, phase jumps, loop and shots; every shot equals the capture's
# frame of the same tick, and shots go only where they should.
set -u
view=$(readlink -f "$1")
capture=$(readlink -f "$2")
data=$(readlink -f "$3")
work=$(mktemp -d)
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/common/checks.sh
. "$here/../common/checks.sh"
# shellcheck source=tests/common/xvfb.sh
. "$here/../common/xvfb.sh"
view_pid=""
trap 'clean_up_window_test "$view_pid"' EXIT

start_xvfb
mkdir -p "$work/home"
export HOME="$work/home"
unset XDG_PICTURES_DIR

window=""
# start ARGS...: the viewer in the data folder, its window found.
start() {
    (cd "$data" && exec "$view" "$@") > "$work/view.out" 2>&1 &
    view_pid=$!
    window=$(find_window '^vestrel-view' 300)
    [ -n "$window" ] || fail "no viewer window for $*"
}
title() { xdotool getwindowname "$window" 2>/dev/null; }
# until PATTERN: waits (up to 20 s) for the title to match.
until_title() {
    for _ in $(seq 200); do
        title | grep -Eq "$1" && return 0
        sleep 0.1
    done
    fail "title '$(title)' never matched '$1'"
    return 1
}
keys() { xdotool windowfocus --sync "$window" key --delay 100 "$@"; }
tick() { title | sed -n 's/.*  tick \([0-9]*\) .*/\1/p'; }
finish() {
    keys Escape
    wait "$view_pid"
    rc=$?
    view_pid=""
    [ $rc -eq 0 ] || fail "viewer exit code $rc, expected 0"
}

# 1. Seek, step, phase jumps and shots, paused.
start --paused --tick 1000 --shots "$work/shots"
keys o                           # the timeline on: shots leave it out
until_title ' tick 1000 .* paused'
keys Right
until_title ' tick 1001 '
keys F12
keys Left Left
until_title ' tick 999 '
keys F12
keys Left                        # back past the kept frames: replayed from the opening
keys Home
until_title ' tick 0 .*phase 1/7'
keys F12
keys Next                        # Page Down: the next phase's first frame
until_title 'phase 2/7'
keys F12
keys 6
until_title 'phase 6/7'
six=$(tick)
keys F12 Prior                   # Page Up: back to phase 5
until_title 'phase 5/7'
keys F12
keys 4 Right Right Right
until_title 'phase 4/7'
keys F12
keys F12                         # the same tick again: a second file, the first kept
sleep 0.5
# 2. Play and pause.
keys space
until_title 'playing'
sleep 1.5
keys space
until_title 'paused'
played=$(tick)
keys F12
sleep 0.5
finish
ls "$work/shots" > "$work/shots.list"
[ "$(wc -l < "$work/shots.list")" -eq 9 ] || fail "shots: $(tr '\n' ' ' < "$work/shots.list")"
grep -qx 'vestrel_01001.png' "$work/shots.list" || fail "no shot of tick 1001"
grep -qx 'vestrel_00999.png' "$work/shots.list" || fail "no shot of tick 999"
grep -qx 'vestrel_00000.png' "$work/shots.list" || fail "no shot of tick 0"
grep -qx "vestrel_$(printf %05d "$six").png" "$work/shots.list" || fail "no shot of phase 6 at $six"
[ "$(grep -c -- '-2\.png$' "$work/shots.list")" -eq 1 ] || fail "a repeated shot replaced the first"
[ -n "$played" ] && [ "$played" -gt 0 ] || fail "playing did not move on"

# Every shot is the capture's frame of its tick.
ticks=$(sed -n 's/^vestrel_\([0-9]*\)\(-2\)\{0,1\}\.png$/\1/p' "$work/shots.list" | sed 's/^0*\([0-9]\)/\1/' | sort -n | uniq | tr '\n' ',' | sed 's/,$//')
last=$(echo "$ticks" | tr ',' '\n' | tail -n 1)
(cd "$data" && "$capture" --quiet --until "$last" --png "$work/capture" --ticks "$ticks" > /dev/null 2>&1) ||
    fail "capture of $ticks"
for shot in "$work"/shots/*.png; do
    t=$(basename "$shot" | sed 's/^vestrel_\([0-9]*\).*/\1/')
    cmp -s "$shot" "$work/capture/frame_$t.png" || fail "$(basename "$shot") differs from the capture's frame"
done

# 3. A loop plays its stretch over and over.
start --loop 100:130 --shots "$work/loop"
sleep 3
for _ in 1 2 3 4 5; do
    t=$(tick)
    { [ -n "$t" ] && [ "$t" -ge 100 ] && [ "$t" -le 130 ]; } || fail "tick $t outside the loop 100:130"
    sleep 0.3
done
finish

# 4. Shots without --shots go to the pictures folder, never the data folder.
before=$(ls "$data" | sort)
start --paused --tick 5
until_title ' tick 5 '
keys F12
sleep 0.5
finish
[ -f "$HOME/Pictures/vestrel_00005.png" ] || fail "no shot in ~/Pictures"
XDG_PICTURES_DIR="$work/pictures" start --paused
until_title ' tick 0 '
keys F12
sleep 0.5
finish
[ -f "$work/pictures/vestrel_00000.png" ] || fail "no shot in XDG_PICTURES_DIR"
[ "$(ls "$data" | sort)" = "$before" ] || fail "the data folder changed"

# 5. Saving the data reloads it: a damaged module leaves the last good show
# with the reason in the title, the good one renamed into place reloads at
# the same tick, still paused; with --no-reload nothing happens.
mkdir "$work/own"
cp "$data/vestrel.y2k" "$data/tune2000.xm" "$work/own/"
data_kept=$data
data="$work/own"
start --paused --tick 500
until_title ' tick 500 .* paused'
head -c 3000 "$data_kept/tune2000.xm" > "$data/tune2000.xm"
until_title 'not reloaded: tune2000.xm: unreadable XM module'
grep -q 'not reloaded: tune2000.xm' "$work/view.out" || fail "the reason is not on standard error"
cp "$data_kept/tune2000.xm" "$data/new.xm"
mv "$data/new.xm" "$data/tune2000.xm"
until_title ' tick 500 .* paused .*reloaded at tick 500'
finish
start --paused --no-reload
until_title ' tick 0 '
head -c 3000 "$data_kept/tune2000.xm" > "$data/tune2000.xm"
sleep 1
title | grep -q 'reloaded' && fail "reloaded with --no-reload"
finish
data=$data_kept

# 6. Names that are taken: a link planted at a shot's name is neither
# followed nor replaced (the shot takes the next name), and once every name
# of a tick is taken F12 refuses, writing nothing.
mkdir -p "$work/taken"
echo "keep me" > "$work/victim"
ln -s "$work/victim" "$work/taken/vestrel_00006.png"
: > "$work/taken/vestrel_00005.png"
for n in $(seq 2 999); do : > "$work/taken/vestrel_00005-$n.png"; done
start --paused --tick 5 --shots "$work/taken"
until_title ' tick 5 '
keys F12 Right
until_title ' tick 6 '
keys F12
sleep 0.5
finish
grep -q "every name for tick 5 is taken" "$work/view.out" || fail "no refusal: $(cat "$work/view.out")"
[ "$(ls "$work/taken" | wc -l)" -eq 1001 ] || fail "taken names: $(ls "$work/taken" | wc -l) files, expected 1001"
[ -z "$(find "$work/taken" -name 'vestrel_00005*' -size +0)" ] || fail "a taken name was written"
[ -L "$work/taken/vestrel_00006.png" ] || fail "the planted link was replaced"
[ "$(cat "$work/victim")" = "keep me" ] || fail "the shot went through the planted link"
[ -s "$work/taken/vestrel_00006-2.png" ] || fail "no shot beside the planted link"

# 7. Refusals, numbers out of range among them.
for args in "--tick x" "--phase 8" "--loop 5:2" "--tick 3 --phase 2" "--frobnicate" \
    "--tick 2147483648" "--tick 9223372036854775807" "--tick 99999999999999999999" \
    "--loop 9223372036854775806:9223372036854775807" "--loop 0:4294967296" "--phase 4294967297"; do
    # shellcheck disable=SC2086
    (cd "$data" && "$view" $args > /dev/null 2>&1)
    rc=$?
    [ $rc -eq 10 ] || fail "'$args' exited $rc, expected 10"
done
msg=$(cd "$data" && "$view" --tick 2147483648 2>&1)
[ "$msg" = "vestrel-view: --tick needs a tick from 0 to 2147483647" ] || fail "range message: $msg"

[ $failures -eq 0 ] && echo "viewer window ok"
exit $failures
