#!/bin/sh
# --from: a capture that starts at a tick is the same stretch of a capture
# from the start, frame for frame and sample for sample (here across the
# change from phase 1 to the cross-fade, and a stretch late in the show),
# and its refusals.
set -u
# shellcheck source=tests/whole_show/capture_setup.sh
. "$(dirname "$(readlink -f "$0")")/capture_setup.sh"

frame_bytes=$((6 + 640 * 480 * 3))
slice_bytes=$((1470 * 4))
# check FROM UNTIL: a capture from the start to UNTIL, with a PNG of every
# frame from FROM on, against a capture --from FROM.
check() {
    from=$1 until=$2
    ticks=$(seq -s , "$from" "$until")
    "$capture" --quiet --until "$until" --png "$work/full" --ticks "$ticks" \
        --wav "$work/full.wav" > /dev/null 2>&1 || fail "full capture to $until exit code $?"
    "$capture" --quiet --from "$from" --until "$until" --png "$work/from" --every 1 \
        --y4m "$work/from.y4m" --wav "$work/from.wav" > /dev/null 2>&1 || fail "--from $from exit code $?"
    count=$((until - from + 1))
    [ "$(ls "$work/from" | wc -l)" -eq "$count" ] || fail "--from $from: not $count shots"
    diff -r "$work/full" "$work/from" > /dev/null || fail "--from $from: the frames differ from the full capture's"
    header=$(head -n 1 "$work/from.y4m" | wc -c)
    [ "$(stat -c %s "$work/from.y4m")" -eq $((header + count * frame_bytes)) ] ||
        fail "--from $from: the Y4M is not $count frames"
    [ "$(stat -c %s "$work/from.wav")" -eq $((44 + count * slice_bytes)) ] || fail "--from $from: wav length"
    tail -c +$((45 + from * slice_bytes)) "$work/full.wav" > "$work/want.wav"
    tail -c +45 "$work/from.wav" | cmp -s - "$work/want.wav" ||
        fail "--from $from: the music differs from the full capture's"
    rm -rf "$work/full" "$work/from" "$work"/*.y4m "$work"/*.wav
}

# Across the cue that ends phase 1, and late in the show; one frame alone.
check 1360 1400
check 5200 5215
check 800 800

expect_exit 10 "$capture" --from 20 --until 10 --wav "$work/x.wav"
expect_exit 10 "$capture" --from x --wav "$work/x.wav"
expect_exit 10 "$capture" --from -5 --wav "$work/x.wav"
# Past the show's end: nothing to write, said so.
"$capture" --quiet --from 99999 --wav "$work/late.wav" > /dev/null 2> "$work/late.err"
rc=$?
[ $rc -eq 10 ] || fail "--from past the end exited $rc, expected 10"
grep -q 'before --from 99999' "$work/late.err" || fail "--from past the end: '$(cat "$work/late.err")'"

[ $failures -eq 0 ] && echo "capture --from ok"
exit $failures
