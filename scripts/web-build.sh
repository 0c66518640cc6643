#!/bin/sh
# Builds the show for the web into build-web/site: the page, the
# WebAssembly program and the data (made natively by vestrel-data).
# libxmp, libvorbis (with libogg), lib3ds and libjpeg-turbo are built for the web from Debian's
# source packages, the versions the native build links, once: they are
# kept in build-web/libs. Nothing is downloaded at build time but those
# source packages (emscripten's ports are not used).
# Usage: scripts/web-build.sh [--tests]   (after scripts/install-deps.sh web)
#   --tests  also builds build-web/math_digest.js, the web half of a test,
#            build-web/rgba_rows_test.js, a test of the page's present,
#            build-web/kernel_forms_test.js, the kernels' forms tests for node,
#            and build-web/kernel_times.js, which times each kernel's forms
# VESTREL_NATIVE_BUILD may name a native build folder to take vestrel-data
# from (else build-web/native is built); VESTREL_WEB_PROFILING=1 keeps the
# functions' names in the page's program for a profile.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-web"
jobs=4
mkdir -p "$out/src" "$out/libs"

# emcc runs its JavaScript tools with the node on PATH; when that is not
# Debian's, it must still find Debian's acorn module.
acorn=$(dpkg -L node-acorn 2>/dev/null | grep '/acorn/package.json$' | head -n 1)
if [ -z "$acorn" ]; then
    echo "web-build: node-acorn is not installed (scripts/install-deps.sh web)" >&2
    exit 1
fi
NODE_PATH="$(dirname "$(dirname "$acorn")")${NODE_PATH:+:$NODE_PATH}"
export NODE_PATH
command -v emcc >/dev/null || { echo "web-build: emcc is missing (scripts/install-deps.sh web)" >&2; exit 1; }

flags="-O2 -ffp-contract=off -fno-fast-math"
prefix="$out/libs"

# The Debian version of a package the native build links.
native_version() {
    dpkg-query -W -f='${Version}' "$1" 2>/dev/null
}

# Unpacks Debian's source package $1 at version $2 into $out/src/$1-$2 and
# prints that folder. Falls back to the upstream tarball alone when the
# archive no longer has the Debian part.
fetch_source() {
    package=$1 version=$2
    plain=${version#*:}   # without the epoch
    folder="$out/src/$package-$plain"
    if [ ! -e "$folder/.unpacked" ]; then
        rm -rf "$folder" "$out/src/fetch-$package"
        mkdir -p "$out/src/fetch-$package"
        (cd "$out/src/fetch-$package" &&
         { apt-get source -q --download-only "$package=$version" >&2 || true; })
        upstream=${plain%-*}
        dsc=$(ls "$out/src/fetch-$package"/*.dsc 2>/dev/null | head -n 1)
        if [ -n "$dsc" ] && (cd "$out/src/fetch-$package" && dpkg-source -q -x "$dsc" unpacked >&2); then
            mv "$out/src/fetch-$package/unpacked" "$folder"
        else
            orig=$(ls "$out/src/fetch-$package"/*_"$upstream".orig.tar.* 2>/dev/null | head -n 1)
            if [ -z "$orig" ]; then
                echo "web-build: could not fetch the source package $package $version (apt-get source)" >&2
                exit 1
            fi
            echo "web-build: $package: Debian's part of the source package is not available;" \
                 "building the upstream source $upstream" >&2
            mkdir -p "$folder"
            tar -xf "$orig" -C "$folder" --strip-components=1
        fi
        rm -rf "$out/src/fetch-$package"
        touch "$folder/.unpacked"
    fi
    echo "$folder"
}

build_jpeg() {
    version=$(native_version libjpeg62-turbo-dev)
    stamp="$prefix/.libjpeg-turbo-${version#*:}"
    [ -e "$stamp" ] && return 0
    echo "web-build: libjpeg-turbo $version"
    source=$(fetch_source libjpeg-turbo "$version")
    rm -rf "$out/work/jpeg"
    # (sizes given: the configure step cannot run its WebAssembly probes)
    emcmake cmake -S "$source" -B "$out/work/jpeg" -DCMAKE_BUILD_TYPE=Release -DWITH_SIMD=0 \
        -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=0 -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_C_FLAGS="$flags" \
        -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 >/dev/null
    cmake --build "$out/work/jpeg" -j"$jobs" --target jpeg-static >/dev/null
    mkdir -p "$prefix/include" "$prefix/lib"
    cp "$out/work/jpeg/libjpeg.a" "$prefix/lib/"
    cp "$source/jpeglib.h" "$source/jmorecfg.h" "$source/jerror.h" "$out/work/jpeg/jconfig.h" "$prefix/include/"
    touch "$stamp"
}

build_xmp() {
    version=$(native_version libxmp-dev)
    stamp="$prefix/.libxmp-${version#*:}"
    [ -e "$stamp" ] && return 0
    echo "web-build: libxmp $version"
    source=$(fetch_source libxmp "$version")
    rm -rf "$out/work/xmp"
    cp -r "$source" "$out/work/xmp"
    (cd "$out/work/xmp" &&
     emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
         --prefix="$prefix" CFLAGS="$flags" >/dev/null &&
     emmake make -j"$jobs" static >/dev/null)
    mkdir -p "$prefix/include" "$prefix/lib"
    cp "$out/work/xmp/lib/libxmp.a" "$prefix/lib/"
    cp "$out/work/xmp/include/xmp.h" "$prefix/include/"
    touch "$stamp"
}

# libogg and libvorbis with libvorbisfile (the decoder only): the sound kit
# decodes samples compressed with Ogg Vorbis itself. Compiled file by file:
# their configure steps cannot run their probes on WebAssembly, so the one
# header they generate is written here.
build_vorbis() {
    ogg_version=$(native_version libogg-dev)
    vorbis_version=$(native_version libvorbis-dev)
    stamp="$prefix/.libvorbis-${vorbis_version#*:}-libogg-${ogg_version#*:}"
    [ -e "$stamp" ] && return 0
    echo "web-build: libogg $ogg_version, libvorbis $vorbis_version"
    ogg=$(fetch_source libogg "$ogg_version")
    vorbis=$(fetch_source libvorbis "$vorbis_version")
    rm -rf "$out/work/vorbis"
    mkdir -p "$out/work/vorbis" "$prefix/include/ogg" "$prefix/include/vorbis" "$prefix/lib"
    cat > "$prefix/include/ogg/config_types.h" <<'TYPES'
#ifndef __CONFIG_TYPES_H__
#define __CONFIG_TYPES_H__
#include <stdint.h>
typedef int16_t ogg_int16_t;
typedef uint16_t ogg_uint16_t;
typedef int32_t ogg_int32_t;
typedef uint32_t ogg_uint32_t;
typedef int64_t ogg_int64_t;
typedef uint64_t ogg_uint64_t;
#endif
TYPES
    cp "$ogg/include/ogg/ogg.h" "$ogg/include/ogg/os_types.h" "$prefix/include/ogg/"
    cp "$vorbis/include/vorbis/codec.h" "$vorbis/include/vorbis/vorbisfile.h" "$prefix/include/vorbis/"
    for file in "$ogg/src/bitwise.c" "$ogg/src/framing.c"; do
        emcc $flags -I"$prefix/include" -c "$file" -o "$out/work/vorbis/ogg_$(basename "$file" .c).o"
    done
    for name in mdct smallft block envelope window lsp lpc analysis synthesis psy info floor1 \
                floor0 res0 mapping0 registry codebook sharedbook lookup bitrate vorbisfile; do
        emcc $flags -I"$prefix/include" -I"$vorbis/lib" -c "$vorbis/lib/$name.c" \
            -o "$out/work/vorbis/$name.o"
    done
    emar rcs "$prefix/lib/libvorbisfile.a" "$out/work/vorbis"/*.o
    touch "$stamp"
}

# lib3ds evaluates its keyframe tracks with sin, cos, atan2 and acos; on the
# web they are the show's own correctly rounded functions (the C library of
# the web differs from glibc in the last bit for a few arguments).
build_3ds() {
    version=$(native_version lib3ds-dev)
    stamp="$prefix/.lib3ds-${version#*:}"
    [ -e "$stamp" ] && return 0
    echo "web-build: lib3ds $version"
    source=$(fetch_source lib3ds "$version")
    rm -rf "$out/work/3ds"
    mkdir -p "$out/work/3ds" "$prefix/include/lib3ds" "$prefix/lib"
    for file in "$source"/lib3ds/*.c; do
        emcc $flags -I"$source" -include "$top/core/exact_libm.h" -I"$top" \
            -c "$file" -o "$out/work/3ds/$(basename "$file" .c).o"
    done
    emar rcs "$prefix/lib/lib3ds.a" "$out/work/3ds"/*.o
    cp "$source"/lib3ds/*.h "$prefix/include/lib3ds/"
    touch "$stamp"
}

build_jpeg
build_xmp
build_vorbis
build_3ds

# The data, made natively.
native=${VESTREL_NATIVE_BUILD:-$out/native}
if [ -z "${VESTREL_NATIVE_BUILD:-}" ]; then
    cmake -S "$top" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF >/dev/null
    cmake --build "$native" -j"$jobs" --target vestrel-data
fi
mkdir -p "$out/site"
"$native/tools/data/vestrel-data" "$out/site" >/dev/null

# The show for the web (with --tests, also the kernel forms tests for node).
web_tests=OFF
[ "${1:-}" = --tests ] && web_tests=ON
emcmake cmake -S "$top" -B "$out/show" -DCMAKE_BUILD_TYPE=Release -DVESTREL_TESTS=OFF \
    -DVESTREL_BENCH=OFF -DVESTREL_WEB_LIBS="$prefix" -DVESTREL_WEB_TESTS=$web_tests \
    -DVESTREL_WEB_PROFILING="$([ "${VESTREL_WEB_PROFILING:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$out/show" -j"$jobs" --target vestrel
cp "$out/show/web/vestrel.js" "$out/show/web/vestrel.wasm" "$top/web/index.html" "$top/web/page.js" "$top/web/scale.js" \
   "$top/web/page.css" "$top/web/audio_worklet.js" "$out/site/"
if [ "${1:-}" = --tests ]; then
    em++ -O2 -ffp-contract=off -fno-fast-math -std=c++20 -sENVIRONMENT=node -sSINGLE_FILE=1 -I"$top" \
        "$top/tests/web/math_digest.cpp" "$top/core/exact_math.cpp" -o "$out/math_digest.js"
    em++ -O2 -msimd128 -std=c++20 -sENVIRONMENT=node -sSINGLE_FILE=1 -I"$top" \
        "$top/tests/web/rgba_rows_test.cpp" -o "$out/rgba_rows_test.js"
    cmake --build "$out/show" -j"$jobs" --target web_kernel_forms_test web_kernel_times
    cp "$out/show/tests/web/forms/web_kernel_forms_test.js" "$out/kernel_forms_test.js"
    cp "$out/show/tests/web/forms/web_kernel_times.js" "$out/kernel_times.js"
fi
echo "web-build: the page is in $out/site"
