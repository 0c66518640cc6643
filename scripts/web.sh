#!/bin/sh
# Installs what is missing, builds the show for the web, makes its data and
# serves the page on this machine only (127.0.0.1), printing its address.
# Usage: scripts/web.sh [PORT]   (default 8030; Ctrl+C stops the server)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8030}
# Checked before anything is installed or built.
case "$port" in
'' | *[!0-9]* | 0*) port_ok=no ;;
*) if [ ${#port} -le 5 ] && [ "$port" -le 65535 ]; then port_ok=yes; else port_ok=no; fi ;;
esac
if [ "$port_ok" = no ]; then
    echo "web.sh: the port must be a number from 1 to 65535, not $port" >&2
    exit 2
fi
"$top/scripts/install-deps.sh" web
"$top/scripts/web-build.sh"
echo
echo "The show plays at http://127.0.0.1:$port/ (click or press a key to start; Ctrl+C stops the server)"
exec python3 "$top/scripts/serve_site.py" "$port" "$top/build-web/site"
