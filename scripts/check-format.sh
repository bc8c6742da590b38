#!/usr/bin/env bash
# Fails when a tracked C/C++ source is not formatted by .clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ "${#files[@]}" -eq 0 ] && exit 0
if ! "$fmt" --dry-run --Werror "${files[@]}" 2>/tmp/vorlen-format.log; then
  grep -E '^[^ ].*: (error|warning):' /tmp/vorlen-format.log | cut -d: -f1 | sort -u | sed 's/^/unformatted: /'
  echo "Run: $fmt -i <files>  (or scripts/format.sh)"
  exit 1
fi
