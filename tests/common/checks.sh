# shellcheck shell=sh
# Sourced by the shell tests: failures are counted, not fatal, so one run
# reports them all; the test ends with `exit $failures`.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect_exit CODE COMMAND...: the command, its output dropped, exits CODE.
expect_exit() {
    code=$1; shift
    "$@" > /dev/null 2>&1
    rc=$?
    [ $rc -eq "$code" ] || fail "'$*' exited $rc, expected $code"
}
