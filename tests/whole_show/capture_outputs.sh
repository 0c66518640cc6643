#!/bin/sh
# The capture's outputs for the first 60 ticks: exactly 60 frames in the
# Y4M stream, 60 slices of 1/30 s in the WAV, the PNGs asked for, an MP4 with
# video and sound when ffmpeg is there, and its refusals.
set -u
# shellcheck source=tests/whole_show/capture_setup.sh
. "$(dirname "$(readlink -f "$0")")/capture_setup.sh"

"$capture" --quiet --until 59 --png "$work/shots" --ticks 0,59,100 --y4m "$work/v.y4m" \
    --wav "$work/a.wav" > /dev/null 2>&1 || fail "capture exit code $?"
header=$(head -n 1 "$work/v.y4m")
[ "$header" = "YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C444 XCOLORRANGE=FULL" ] || fail "y4m header '$header'"
expected=$(( ${#header} + 1 + 60 * (6 + 640 * 480 * 3) ))
[ "$(stat -c %s "$work/v.y4m")" -eq "$expected" ] || fail "y4m is not 60 frames"
[ "$(stat -c %s "$work/a.wav")" -eq $((44 + 60 * 1470 * 4)) ] || fail "wav is not 60 slices of 1470 frames"
[ "$(ls "$work/shots")" = "$(printf 'frame_00000.png\nframe_00059.png')" ] || fail "png shots: $(ls "$work/shots" | tr '\n' ' ')"

# --until in phase 1 (ticks ~690..1380 on the generated cue sheet): the show
# goes on to phase 2's first frame before Escape ends it; that frame and its
# music are not part of the capture.
"$capture" --quiet --until 800 --png "$work/p1" --ticks 800,801 --wav "$work/p1.wav" > /dev/null 2>&1 ||
    fail "capture to tick 800 exit code $?"
[ "$(ls "$work/p1")" = "frame_00800.png" ] || fail "--until 800 shots: $(ls "$work/p1" | tr '\n' ' ')"
[ "$(stat -c %s "$work/p1.wav")" -eq $((44 + 801 * 1470 * 4)) ] || fail "--until 800: wav is not 801 slices"

if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
    "$capture" --quiet --until 59 --mp4 "$work/s.mp4" > /dev/null 2>&1 || fail "mp4 capture exit code $?"
    streams=$(ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of csv=p=0 "$work/s.mp4" | tr '\n' ' ')
    case "$streams" in
        "video,60 audio,"*) ;;
        *) fail "mp4 streams: $streams" ;;
    esac
    [ -z "$(ls "$work" | grep -E '\.video\.mp4|\.audio\.wav')" ] || fail "mp4 left its temporary files"
fi

expect_exit 10 "$capture" --every 30
expect_exit 10 "$capture" --png "$work/x" --every 0
expect_exit 10 "$capture" --png "$work/x" --ticks 5,x
expect_exit 10 "$capture" --png --quiet
expect_exit 10 "$capture" --wav -
expect_exit 10 "$capture" --frobnicate
expect_exit 10 "$capture"
expect_exit 11 "$capture" --quiet --until 1 --wav /nonexistent/dir/a.wav
[ -e ./--quiet ] && fail "an option was taken for a folder name"
expect_exit 12 env PATH=/nonexistent "$capture" --quiet --until 1 --mp4 "$work/n.mp4"
expect_exit 0 "$capture" --help
expect_exit 0 "$capture" --quiet --until 1 --wav /dev/null
expect_exit 11 "$capture" --quiet --until 1 --wav /tmp

[ $failures -eq 0 ] && echo "capture outputs ok"
exit $failures
