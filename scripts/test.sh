#!/bin/sh
# Installs what is missing, builds everything and runs every test, then
# runs every fuzz target for a bounded time (clang with libFuzzer).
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
