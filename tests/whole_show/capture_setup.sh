# shellcheck shell=sh
# Sourced by the capture tests, run as TEST CAPTURE DATA_DIR: $capture and
# $data as absolute paths, a scratch folder $work removed at exit, the
# counted checks, and the data folder as the working directory.
capture=$(readlink -f "$1")
data=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/common/checks.sh
. "$(dirname "$(readlink -f "$0")")/../common/checks.sh"
cd "$data" || exit 1
