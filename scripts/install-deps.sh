#!/bin/sh
# Installs the Debian packages that vestrel needs and that are missing.
# Usage: scripts/install-deps.sh [build|web|test]   (web adds the WebAssembly
# toolchain and Debian's source entries for the libraries built for the web;
# test adds that and what the tests use)
# Works as root or through sudo; installs nothing when everything is there.
set -eu

packages="cmake g++ make pkg-config libsdl2-dev libxmp-dev libvorbis-dev lib3ds-dev libjpeg-dev
libpng-dev libx11-dev libfreetype-dev fonts-dejavu-core"
if [ "${1:-build}" = test ]; then
    # GoogleTest and Benchmark; Xvfb, xdotool and tmux for the window and
    # terminal tests; clang for the fuzzer; clang-format for the layout
    # check; ffmpeg for the MP4 capture test; time for a program's peak
    # memory in the hostile-input tests; dpkg-dev and file for making the
    # .deb (cpack -G DEB reads the programs' library dependencies with them).
    packages="$packages libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool tmux clang
libclang-rt-14-dev clang-format ffmpeg time dpkg-dev file"
fi
# The web build: emscripten (it compiles offline), apt-get source for the
# libraries it builds.
if [ "${1:-build}" = web ] || [ "${1:-build}" = test ]; then
    packages="$packages emscripten node-acorn dpkg-dev python3"
fi
# Chromium for the browser tests; GoogleTest's sources for the kernels'
# forms tests built for the web.
if [ "${1:-build}" = test ]; then
    packages="$packages chromium googletest"
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    as_root="none"
fi

# The web build fetches the Debian source packages of libxmp, libogg,
# libvorbis, lib3ds and libjpeg-turbo: give apt the deb-src entries of the Debian archives it
# already uses, once.
deb_src=/etc/apt/sources.list.d/vestrel-deb-src
if { [ "${1:-build}" = web ] || [ "${1:-build}" = test ]; } &&
   [ ! -e "$deb_src.sources" ] && [ ! -e "$deb_src.list" ]; then
    if [ "$as_root" = none ]; then
        echo "install-deps: Debian source entries are missing and neither root nor sudo is available" >&2
        exit 1
    fi
    # deb822 stanzas of Debian's archives, as deb-src.
    stanzas=$(for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] || continue
        awk -v RS= -v ORS='\n\n' '/Types:[^\n]*deb/ && /URIs:[^\n]*debian/ {
            sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
    done)
    # One-line entries of Debian's archives, as deb-src.
    lines=$(for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] || continue
        sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$file"
    done)
    if [ -z "$stanzas" ] && [ -z "$lines" ]; then
        echo "install-deps: found no Debian archive in apt's sources to add deb-src entries for" >&2
        exit 1
    fi
    echo "Adding deb-src entries for Debian's archives ($deb_src.*)"
    [ -z "$stanzas" ] || printf '%s\n' "$stanzas" | $as_root tee "$deb_src.sources" >/dev/null
    [ -z "$lines" ] || printf '%s\n' "$lines" | $as_root tee "$deb_src.list" >/dev/null
    $as_root apt-get update -q
fi

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$as_root" = none ]; then
    echo "install-deps: these packages are missing and neither root nor sudo is available:$missing" >&2
    exit 1
fi
$as_root apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -q --no-install-recommends $missing
