#!/bin/sh
# Installs what is missing, builds, makes the show's data and plays the show.
# Arguments are passed to the show ("window", "fullscreen", or any argument
# for the sound set-up screen first).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" build
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target vestrel vestrel-data
mkdir -p "$top/out"
"$top/build/tools/data/vestrel-data" "$top/out"
cd "$top/out"
exec "$top/build/show/vestrel" "$@"
