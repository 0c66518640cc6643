#!/bin/sh
# Installs what is missing, builds the show for the web, makes its data and
# serves the page on this machine only (127.0.0.1), printing its address.
# Usage: scripts/web.sh [PORT]   (default 8030; Ctrl+C stops the server)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8030}
case "$port" in
*[!0-9]* | '') echo "web.sh: the port must be a number, not $port" >&2; exit 2 ;;
esac
"$top/scripts/install-deps.sh" web
"$top/scripts/web-build.sh"
echo
echo "The show plays at http://127.0.0.1:$port/ (click or press a key to start; Ctrl+C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$top/build-web/site" "$port"
