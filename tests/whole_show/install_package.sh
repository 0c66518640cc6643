#!/bin/sh
# Installed like a Debian program: a staging install (DESTDIR) lays out the
# programs, the data, the desktop entry and the icon; the installed capture
# run from an unrelated folder plays the installed data (the current folder
# still comes first, and the error line names both folders); the .deb holds
# the same files and depends on the Debian packages the programs link.
set -u
cmake_command=$1
cpack_command=$2
build=$(readlink -f "$3")
capture=$(readlink -f "$4")
data=$(readlink -f "$5")
work=$(mktemp -d)
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/common/checks.sh
. "$here/../common/checks.sh"
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/stage" "$cmake_command" --install "$build" --prefix /usr > /dev/null ||
    { echo "FAIL: cmake --install failed"; exit 1; }
usr="$work/stage/usr"
for program in vestrel vestrel-view vestrel-capture vestrel-archive; do
    [ -x "$usr/bin/$program" ] || fail "no bin/$program"
done
cmp -s "$usr/share/vestrel/vestrel.y2k" "$data/vestrel.y2k" || fail "share/vestrel/vestrel.y2k"
cmp -s "$usr/share/vestrel/tune2000.xm" "$data/tune2000.xm" || fail "share/vestrel/tune2000.xm"
entry="$usr/share/applications/vestrel.desktop"
grep -qx 'Exec=vestrel' "$entry" && grep -qx 'Icon=vestrel' "$entry" && grep -qx 'Type=Application' "$entry" ||
    fail "the desktop entry: $(cat "$entry" 2>/dev/null)"
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/vestrel.svg" || fail "no icon"

# From a folder with neither file: the installed data, the same frame.
mkdir "$work/elsewhere" "$work/reference"
(cd "$data" && "$capture" --quiet --png "$work/reference" --ticks 300 --until 300 > /dev/null)
(cd "$work/elsewhere" && "$usr/bin/vestrel-capture" --quiet --png shots --ticks 300 --until 300 \
    > "$work/installed.out" 2>&1) || fail "the installed capture: $(tail -n 2 "$work/installed.out")"
cmp -s "$work/elsewhere/shots/frame_00300.png" "$work/reference/frame_00300.png" ||
    fail "the installed capture's frame differs from the build's"
[ "$(ls "$work/elsewhere")" = shots ] || fail "the installed show left files behind: $(ls "$work/elsewhere")"

# The current folder first: a module there, no archive, and the installed
# data is not used.
mkdir "$work/own"
cp "$data/tune2000.xm" "$work/own/"
(cd "$work/own" && "$usr/bin/vestrel-capture" --quiet --wav own.wav > "$work/own.out" 2>&1)
rc=$?
[ $rc -eq 5 ] || fail "a module alone in the folder: exit code $rc, expected 5"
grep -qx "missing archive: vestrel.y2k (looked in $work/own)" "$work/own.out" ||
    fail "a module alone: '$(grep missing "$work/own.out")'"
# Neither here nor installed: one line naming both folders.
mv "$usr/share/vestrel/vestrel.y2k" "$work/"
(cd "$work/elsewhere" && "$usr/bin/vestrel" > "$work/none.out" 2>&1)
rc=$?
[ $rc -eq 5 ] || fail "no archive anywhere: exit code $rc, expected 5"
grep -qx "missing archive: vestrel.y2k (looked in $work/elsewhere and $usr/share/vestrel)" \
    "$work/none.out" || fail "no archive anywhere: '$(grep missing "$work/none.out")'"
mv "$work/vestrel.y2k" "$usr/share/vestrel/"
mv "$usr/share/vestrel/tune2000.xm" "$work/"
(cd "$work/elsewhere" && env -u DISPLAY SDL_VIDEODRIVER=offscreen "$usr/bin/vestrel-capture" \
    --quiet --wav none.wav > "$work/nomusic.out" 2>&1)
rc=$?
[ $rc -eq 4 ] || fail "no module anywhere: exit code $rc, expected 4"
grep -qx "ptc error: module file not found: tune2000.xm (looked in $work/elsewhere and $usr/share/vestrel)" \
    "$work/nomusic.out" || fail "no module anywhere: '$(grep error "$work/nomusic.out")'"

# The package: the same files, and the libraries' Debian packages.
(cd "$build" && "$cpack_command" -G DEB -B "$work/package" > "$work/cpack.out" 2>&1) ||
    { echo "FAIL: cpack: $(tail -n 5 "$work/cpack.out")"; exit 1; }
deb=$(ls "$work"/package/vestrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "FAIL: no .deb made"; exit 1; }
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > "$work/contents"
printf '%s\n' ./usr/bin/vestrel ./usr/bin/vestrel-archive ./usr/bin/vestrel-capture \
    ./usr/bin/vestrel-view ./usr/share/applications/vestrel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/vestrel.svg ./usr/share/vestrel/tune2000.xm \
    ./usr/share/vestrel/vestrel.y2k > "$work/want"
cmp -s "$work/contents" "$work/want" || fail "the .deb holds: $(tr '\n' ' ' < "$work/contents")"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libsdl2-2.0-0 libxmp4 libvorbisfile3 lib3ds-1-3 libjpeg62-turbo libpng16-16 libc6; do
    echo "$depends" | grep -q "\\b$package\\b" || fail "the .deb does not depend on $package: $depends"
done
[ $failures -eq 0 ] && echo "installed and packaged: $(basename "$deb"), depends on $depends"
exit $failures
