#!/bin/sh
# The capture of the whole show, twice: the video stream and the music must
# come out byte for byte the same.
set -eu
capture=$(readlink -f "$1")
data=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$data"
for run in 1 2; do
    "$capture" --quiet --y4m - --wav "$work/music$run.wav" | sha256sum > "$work/video$run.sum"
done
cmp "$work/video1.sum" "$work/video2.sum"
cmp "$work/music1.wav" "$work/music2.wav"
[ "$(stat -c %s "$work/music1.wav")" -gt 1000000 ]
echo "capture deterministic"
