#!/bin/sh
# Remakes the thumbnails of docs/making-a-show.md from a folder of the show's
# data: every picture member of vestrel.y2k as a small JPEG in docs/guide/.
# Needs ffmpeg and a built vestrel-archive.
#   scripts/guide-thumbnails.sh [DATA_FOLDER] [BUILD_FOLDER]   (out/ and build/)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-$top/out}
build=${2:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/archive/vestrel-archive" extract "$data/vestrel.y2k" "$work"
mkdir -p "$top/docs/guide"
for picture in "$work"/*.jpg; do
    name=$(basename "$picture" .jpg)
    # Within 128x96, small sprites enlarged with their pixels kept square.
    ffmpeg -loglevel error -y -i "$picture" \
        -vf "scale=w=128:h=96:force_original_aspect_ratio=decrease:flags=neighbor" \
        -q:v 3 "$top/docs/guide/$name.jpg"
done
echo "thumbnails in docs/guide/"
