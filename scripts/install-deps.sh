#!/bin/sh
# Installs the Debian packages that vestrel needs and that are missing.
# Usage: scripts/install-deps.sh [build|test]   (test adds what the tests use)
# Works as root or through sudo; installs nothing when everything is there.
set -eu

packages="cmake g++ make pkg-config libsdl2-dev libxmp-dev lib3ds-dev libjpeg-dev
libpng-dev libx11-dev libfreetype-dev fonts-dejavu-core"
if [ "${1:-build}" = test ]; then
    # GoogleTest and Benchmark; Xvfb, xdotool and tmux for the window and
    # terminal tests; clang for the fuzzer; ffmpeg for the MP4 capture test;
    # time for a program's peak memory in the hostile-input tests.
    packages="$packages libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool tmux clang
libclang-rt-14-dev ffmpeg time"
fi

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: these packages are missing and neither root nor sudo is available:$missing" >&2
    exit 1
fi
$as_root apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
