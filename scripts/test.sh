#!/bin/sh
# Installs what is missing, builds everything and runs every test, then
# runs every fuzz target for a bounded time (clang with libFuzzer), then
# builds the web version and tests it in headless Chromium.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh" test
"$top/scripts/check-layers.sh"

cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-test" -j"$jobs"
(cd "$top/build-test" && ctest --output-on-failure -j4 --timeout 900)

cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVESTREL_FUZZ=ON -DVESTREL_BENCH=OFF >/dev/null
cmake --build "$top/build-fuzz" -j"$jobs" --target fuzz_all
(cd "$top/build-fuzz" && ctest --output-on-failure -j"$jobs" -R '^fuzz_')

# Web stage: the show built for the web and played in headless Chromium;
# its frames and tables are compared with the build above.
VESTREL_NATIVE_BUILD="$top/build-test" "$top/scripts/web-build.sh" --tests
python3 "$top/tests/web/browser_test.py" --site "$top/build-web/site" \
    --capture "$top/build-test/tools/capture/vestrel-capture" \
    --table-dump "$top/build-test/tests/web/web_table_dump" \
    --frame-hashes "$top/build-test/tests/web/web_frame_hashes" \
    --math-native "$top/build-test/tests/web/web_math_digest" --math-js "$top/build-web/math_digest.js"
