#!/bin/sh
# Checks that dependencies run one way: core -> draw2d -> render3d -> parts
# -> show -> tools, with resources and the kits beside them. A folder may
# include and link only the folders listed for it below, and the headers of
# libxmp, lib3ds, libjpeg and SDL appear only in the folders whose targets
# link those libraries. Prints every breach; exits 1 if there is one.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The folders each folder may use (itself included), or single headers of
# another folder.
allowed() {
    case "$1" in
    core) echo "core" ;;
    draw2d) echo "core draw2d" ;;
    render3d) echo "core draw2d render3d" ;;
    kits/video) echo "kits/video" ;;
    kits/sound) echo "kits/sound core/cues.h" ;;
    kits/scene) echo "core kits/scene" ;;
    resources) echo "core resources kits/scene" ;;
    parts) echo "core draw2d render3d parts resources kits/scene" ;;
    show) echo "core draw2d render3d parts resources kits/video kits/sound kits/scene show" ;;
    tools) echo "core draw2d render3d parts resources kits/video kits/sound kits/scene show tools" ;;
    web) echo "core kits/video kits/sound show web" ;;
    esac
}

# The folder of a header path such as "kits/scene/scene_kit.h" or of a
# library name such as vestrel_scene_kit.
folder_of_header() {
    case "$1" in
    kits/*) echo "$1" | cut -d/ -f1-2 ;;
    *) echo "$1" | cut -d/ -f1 ;;
    esac
}
folder_of_library() {
    case "$1" in
    vestrel_core) echo core ;;
    vestrel_cue_table) echo core/cues.h ;;
    vestrel_draw2d) echo draw2d ;;
    vestrel_render3d) echo render3d ;;
    vestrel_parts) echo parts ;;
    vestrel_show) echo show ;;
    vestrel_resources) echo resources ;;
    vestrel_video) echo kits/video ;;
    vestrel_sound) echo kits/sound ;;
    vestrel_scene_kit) echo kits/scene ;;
    vestrel_tools | vestrel_datagen | vestrel_capture_output | vestrel_data_check) echo tools ;;
    vestrel_web_pieces) echo web ;;
    vestrel_test_support) echo tests ;;
    *) echo "" ;;
    esac
}

failures=0
breach() {
    echo "check-layers: $1" >&2
    failures=$((failures + 1))
}

for folder in core draw2d render3d kits/video kits/sound kits/scene resources parts show tools web; do
    [ -d "$folder" ] || continue
    ok=$(allowed "$folder")
    # Includes of the tree's own headers, written from the repository root.
    for file in $(find "$folder" -name '*.cpp' -o -name '*.h' | sort); do
        for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z0-9_]*\/[^"]*\)".*/\1/p' "$file"); do
            used=$(folder_of_header "$header")
            case " $ok " in
            *" $used "* | *" $header "*) ;;
            *) breach "$file includes $header ($folder may not use $used)" ;;
            esac
        done
    done
    # Libraries linked by the folder's targets.
    for cmake in $(find "$folder" -name CMakeLists.txt | sort); do
        for library in $(tr -s ' \t()' '\n' <"$cmake" | grep '^vestrel_' | sort -u); do
            used=$(folder_of_library "$library")
            [ -n "$used" ] || continue
            # A folder's own target names appear in its file too.
            case " $ok " in
            *" $used "* | *" ${used%%/*} "*) ;;
            *) breach "$cmake links $library ($folder may not use $used)" ;;
            esac
        done
    done
done

# The outside libraries' headers: only where their targets link them.
fence() {
    pattern=$1
    shift
    for file in $(grep -rlE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($pattern)" \
                  --include='*.cpp' --include='*.h' \
                  core draw2d render3d kits resources parts show tools web tests bench 2>/dev/null | sort); do
        inside=no
        for place in "$@"; do
            case "$file" in "$place" | "$place"/*) inside=yes ;; esac
        done
        [ "$inside" = yes ] || breach "$file includes a <$(echo "$pattern" | tr -d "\\\\")> header outside $*"
    done
}
fence 'xmp\.h' kits/sound tools/wavrender tests/sound tests/data tests/fuzz
fence 'lib3ds/' kits/scene tools/data tests/scene tests/data tests/fuzz
fence 'jpeglib\.h' resources tools/data tests/resources tests/data tests/fuzz bench/picture_loading.cpp
fence 'SDL' kits/video kits/sound tests/video

# Detail headers (the pixel kernels' forms and their vector building
# blocks): only their own folder and its tests include them; every other
# folder calls the primitives and fillers those forms stand behind.
detail_fence() {
    header=$1
    folder=${header%%/*}
    for file in $(grep -rlE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$header\"" \
                  --include='*.cpp' --include='*.h' \
                  core draw2d render3d kits resources parts show tools web tests bench 2>/dev/null | sort); do
        case "$file" in
        "$folder"/* | tests/"$folder"/*) ;;
        *) breach "$file includes the detail header $header (only $folder and tests/$folder may)" ;;
        esac
    done
}
detail_fence draw2d/kernels.h
detail_fence draw2d/vector_helpers.h
detail_fence render3d/span_kernels.h
detail_fence render3d/fixed_step.h
detail_fence render3d/fixed_divide.h

# No intrinsics in the parts and the show: their kernels live in draw2d and
# render3d.
for file in $(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[a-z]*intrin\.h>|_mm(256|512)?_' \
              --include='*.cpp' --include='*.h' parts show 2>/dev/null | sort); do
    breach "$file uses vector intrinsics (a kernel belongs in draw2d or render3d)"
done

# No include root for the whole tree.
if grep -nE '^[[:space:]]*include_directories' CMakeLists.txt >/dev/null; then
    breach "CMakeLists.txt sets an include root for every target"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures breach(es)" >&2
    exit 1
fi
echo "check-layers: dependencies run one way"
