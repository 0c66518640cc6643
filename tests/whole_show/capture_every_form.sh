#!/bin/sh
# The whole show captured with each kernel form forced by VESTREL_CPU gives
# the same frames (sampled every 100 ticks) and music as the run's own choice.
set -eu
capture=$(readlink -f "$1")
data=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$data"
"$capture" --quiet --png "$work/frames" --every 100 --wav "$work/music.wav" > /dev/null
for form in plain sse2 avx2 avx512; do
    VESTREL_CPU=$form "$capture" --quiet --png "$work/frames_$form" --every 100 \
        --wav "$work/music_$form.wav" > /dev/null
    diff -r "$work/frames" "$work/frames_$form"
    cmp "$work/music.wav" "$work/music_$form.wav"
done
echo "capture identical in every kernel form: $(ls "$work/frames" | wc -l) frames and the music"
