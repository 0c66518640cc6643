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
    [ -z "$(ls "$work" | grep -E '^s\.mp4.')" ] || fail "mp4 left its temporary files: $(ls "$work")"
    # The temporaries are private and new: files and links at the names they
    # once had stay as they were, and a link at the MP4's own name is
    # replaced by the file, not written through.
    mkdir "$work/m"
    echo "keep me" > "$work/m/victim"
    echo "mine" > "$work/m/t.mp4.video.mp4"
    ln -s victim "$work/m/t.mp4.audio.wav"
    ln -s victim "$work/m/t.mp4"
    "$capture" --quiet --until 29 --mp4 "$work/m/t.mp4" > /dev/null 2>&1 || fail "mp4 beside planted names exit code $?"
    [ "$(cat "$work/m/victim")" = "keep me" ] || fail "mp4 wrote through a planted link"
    [ "$(cat "$work/m/t.mp4.video.mp4")" = "mine" ] || fail "mp4 overwrote a file of the user's"
    [ -L "$work/m/t.mp4.audio.wav" ] || fail "mp4 removed a link of the user's"
    [ -f "$work/m/t.mp4" ] && [ ! -L "$work/m/t.mp4" ] || fail "the mp4 did not replace the link at its name"
    [ "$(ls "$work/m" | wc -l)" -eq 4 ] || fail "mp4 left files: $(ls "$work/m" | tr '\n' ' ')"
fi

# Two outputs into one file, through any name for it, are refused before
# anything is written.
echo "user's" > "$work/same.wav"
ln -s same.wav "$work/link.wav"
ln "$work/same.wav" "$work/hard.wav"
for pair in "$work/same.wav $work/same.wav" "$work/same.wav $work/link.wav" \
    "$work/same.wav $work/hard.wav" "$work/same.wav $work/./same.wav" "$work/new.wav $work/../$(basename "$work")/new.wav"; do
    set -- $pair
    expect_exit 10 "$capture" --quiet --until 1 --wav "$1" --y4m "$2"
done
expect_exit 10 "$capture" --quiet --until 1 --wav "$work/same.wav" --mp4 "$work/link.wav"
"$capture" --quiet --until 1 --wav "$work/same.wav" --y4m - > "$work/same.wav" 2>/dev/null
[ $? -eq 10 ] || fail "--y4m - into the --wav file was not refused"
echo "user's" > "$work/same.wav"
[ "$(cat "$work/same.wav")" = "user's" ] || fail "a refused capture touched the file"
[ ! -e "$work/new.wav" ] || fail "a refused capture made a file"
expect_exit 0 "$capture" --quiet --until 1 --wav /dev/null --y4m /dev/null

# Numbers out of range, with the range in the message.
for args in "--until 9223372036854775807" "--until 99999999999999999999" "--from 2147483648" \
    "--png $work/x --every 4294967295" "--png $work/x --every 4294967296" "--png $work/x --ticks 1,4294967296"; do
    # shellcheck disable=SC2086
    expect_exit 10 "$capture" --quiet $args
done
msg=$("$capture" --png "$work/x" --every 4294967296 2>&1)
[ "$msg" = "vestrel-capture: --every needs a count from 1 to 2147483647" ] || fail "range message: $msg"
[ ! -e "$work/x" ] || fail "a refused capture made its folder"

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
