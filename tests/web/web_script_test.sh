#!/bin/sh
# scripts/web.sh checks its port before it installs or builds anything, and
# serves the site through scripts/serve_site.py. It runs here as a copy
# beside stub install and build scripts and a stub python3 that record
# their calls.
set -u
here=$(dirname "$(readlink -f "$0")")
top=$(readlink -f "$here/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/common/checks.sh
. "$here/../common/checks.sh"

mkdir -p "$work/scripts" "$work/bin"
cp "$top/scripts/web.sh" "$work/scripts/web.sh"
for stub in install-deps.sh web-build.sh; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$stub" "$work" > "$work/scripts/$stub"
done
printf '#!/bin/sh\necho "python3 $*" >> "%s/calls"\n' "$work" > "$work/bin/python3"
chmod +x "$work/scripts/"*.sh "$work/bin/python3"

for port in 0 65536 99999 123456 08030 -1 x 80x; do
    rm -f "$work/calls"
    msg=$(PATH="$work/bin:$PATH" "$work/scripts/web.sh" "$port" 2>&1 >/dev/null)
    rc=$?
    [ $rc -eq 2 ] || fail "port '$port' exited $rc, expected 2"
    [ "$msg" = "web.sh: the port must be a number from 1 to 65535, not $port" ] ||
        fail "port '$port': message '$msg'"
    [ ! -e "$work/calls" ] || fail "port '$port': ran $(cat "$work/calls")"
done
for port in 1 8030 65535; do
    rm -f "$work/calls"
    PATH="$work/bin:$PATH" "$work/scripts/web.sh" "$port" > /dev/null 2>&1 || fail "port $port exited $?"
    [ "$(tail -n 1 "$work/calls")" = "python3 $work/scripts/serve_site.py $port $work/build-web/site" ] ||
        fail "port $port: $(tr '\n' ';' < "$work/calls")"
done
[ $failures -eq 0 ] && echo "web.sh port check ok"
exit $failures
