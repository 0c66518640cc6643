#!/bin/sh
# Formats every C++ file of the tree with .clang-format, or with --check
# lists the files that the format would change (exit 1 if there are any).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ "${1:-}" = --check ]; then
    git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror 2>&1 | grep -o '^[^:]*\.\(cpp\|h\)' | sort -u || true
    git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror >/dev/null 2>&1
else
    git ls-files '*.cpp' '*.h' | xargs clang-format -i
fi
