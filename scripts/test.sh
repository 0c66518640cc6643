#!/bin/sh
# Installs what is missing, builds everything and runs every test: the
# release build, the same tests built with the address and undefined
# behaviour sanitizers, the kits and a real-time run built with the thread
# sanitizer, every fuzz target for a bounded time (clang with libFuzzer),
# then the web version in headless Chromium. Each stage prints how long it
# took.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh" test
"$top/scripts/check-layers.sh"
"$top/scripts/format.sh" --check

began=$(date +%s)
stage_began=$began
stage() { stage_name=$1; stage_began=$(date +%s); echo "== $stage_name"; }
stage_done() { echo "== $stage_name: $(($(date +%s) - stage_began)) s"; }

# The release build and every test.
stage "release build and tests"
cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-test" -j"$jobs"
(cd "$top/build-test" && ctest --output-on-failure -j4 --timeout 900)
stage_done

# Both sanitizer trees at once, the cores shared between them: the thread
# sanitizer tree holds only the kits' tests, the show's tests and the show.
stage "sanitizer builds"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Release -DVESTREL_BENCH=OFF \
      -DVESTREL_SANITIZE=address,undefined >/dev/null
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=Release -DVESTREL_BENCH=OFF \
      -DVESTREL_SANITIZE=thread >/dev/null
cmake --build "$top/build-asan" -j$((jobs * 2 / 3 + 1)) > "$top/build-asan/build.log" 2>&1 &
asan_build=$!
cmake --build "$top/build-tsan" -j$((jobs / 3 + 1)) --target test_sound test_video test_show vestrel \
      > "$top/build-tsan/build.log" 2>&1 &
tsan_build=$!
wait $asan_build || { cat "$top/build-asan/build.log"; exit 1; }
wait $tsan_build || { cat "$top/build-tsan/build.log"; exit 1; }
stage_done

# Address and undefined-behaviour sanitizers, leaks checked at exit: every
# test (the capture twice over is left to the release build), then one
# whole-show capture that must match the release build's byte for byte.
stage "address and undefined-behaviour sanitizers"
(
    export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    window_tests='^WindowBackend\.|^ScaledScreen\.|^exit_paths$|^view_window$|^view_scaled$'
    cd "$top/build-asan"
    ctest --output-on-failure -j4 --timeout 900 -E "$window_tests|^capture_is_deterministic$"
    # A window loads the system's GL driver through SDL and unloads it
    # again; what it keeps cannot be traced to a library, so the tests with
    # a real window run without the leak check.
    ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 ctest --output-on-failure -j4 --timeout 900 -R "$window_tests"

    shots=$(mktemp -d)
    trap 'rm -rf "$shots"' EXIT
    cd "$top/build-test/show-data"
    "$top/build-test/tools/capture/vestrel-capture" --quiet --png "$shots/release" --every 100 \
        --wav "$shots/release.wav" > /dev/null &
    "$top/build-asan/tools/capture/vestrel-capture" --quiet --png "$shots/asan" --every 100 \
        --wav "$shots/asan.wav" > /dev/null
    wait $!
    diff -r "$shots/release" "$shots/asan"
    cmp "$shots/release.wav" "$shots/asan.wav"
    echo "sanitized whole-show capture identical: $(ls "$shots/asan" | wc -l) frames and the music"
)
stage_done

# Thread sanitizer: the sound and video kits' tests, the show's (the cue
# updates against another thread among them), then a few seconds of the show
# in real time in a window, ended with Escape.
stage "thread sanitizer"
(
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan-suppressions.txt
    "$top/build-tsan/tests/sound/test_sound" --gtest_brief=1
    "$top/build-tsan/tests/video/test_video" --gtest_brief=1
    "$top/build-tsan/tests/show/test_show" --gtest_brief=1
    "$top/tests/whole_show/realtime_escape.sh" "$top/build-tsan/show/vestrel" "$top/build-test/show-data"
)
stage_done

stage "fuzz targets"
cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVESTREL_FUZZ=ON -DVESTREL_BENCH=OFF >/dev/null
cmake --build "$top/build-fuzz" -j"$jobs" --target fuzz_all
(cd "$top/build-fuzz" && ctest --output-on-failure -j"$jobs" -R '^fuzz_')
stage_done

# The show built for the web and played in headless Chromium; its frames
# and tables are compared with the release build's.
stage "web build and browser tests"
VESTREL_NATIVE_BUILD="$top/build-test" "$top/scripts/web-build.sh" --tests
# The kernels' forms as the page runs them (WebAssembly SIMD), against the
# plain forms, under node.
node "$top/build-web/kernel_forms_test.js" --gtest_brief=1
python3 "$top/tests/web/browser_test.py" --site "$top/build-web/site" \
    --capture "$top/build-test/tools/capture/vestrel-capture" \
    --table-dump "$top/build-test/tests/web/web_table_dump" \
    --frame-hashes "$top/build-test/tests/web/web_frame_hashes" \
    --math-native "$top/build-test/tests/web/web_math_digest" --math-js "$top/build-web/math_digest.js" \
    --rgba-rows-js "$top/build-web/rgba_rows_test.js"
stage_done

echo "== all tests passed in $(($(date +%s) - began)) s"
