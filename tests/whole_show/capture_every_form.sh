#!/bin/sh
# The whole show captured with each kernel form forced by VESTREL_CPU gives
# the same frames (sampled every 100 ticks) and music as the run's own choice.
set -eu
# shellcheck source=tests/whole_show/capture_setup.sh
. "$(dirname "$(readlink -f "$0")")/capture_setup.sh"
"$capture" --quiet --png "$work/frames" --every 100 --wav "$work/music.wav" > /dev/null
for form in plain sse2 avx2 avx512; do
    VESTREL_CPU=$form "$capture" --quiet --png "$work/frames_$form" --every 100 \
        --wav "$work/music_$form.wav" > /dev/null
    diff -r "$work/frames" "$work/frames_$form"
    cmp "$work/music.wav" "$work/music_$form.wav"
done
echo "capture identical in every kernel form: $(ls "$work/frames" | wc -l) frames and the music"
