#!/bin/sh
# The capture of the whole show, twice: frames sampled every 100 ticks and
# the music must come out byte for byte the same.
set -eu
# shellcheck source=tests/whole_show/capture_setup.sh
. "$(dirname "$(readlink -f "$0")")/capture_setup.sh"
for run in 1 2; do
    "$capture" --quiet --png "$work/frames$run" --every 100 --wav "$work/music$run.wav" > /dev/null
done
diff -r "$work/frames1" "$work/frames2"
cmp "$work/music1.wav" "$work/music2.wav"
shots=$(ls "$work/frames1" | wc -l)
[ "$shots" -gt 60 ] || { echo "only $shots frames captured"; exit 1; }
# The music covers every frame: 1470 stereo frames of 4 bytes per tick.
[ "$(stat -c %s "$work/music1.wav")" -gt $((44 + (shots - 1) * 100 * 1470 * 4)) ] ||
    { echo "the music is shorter than the show"; exit 1; }
echo "capture deterministic: $shots frames and the music identical"
