#!/usr/bin/env bash
# Builds, starts the local service on 127.0.0.1:8888 and the program in the test environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" >/dev/null
"$build/tools/local_service/vorlen_local_service" --port 8888 &
service=$!
cleanup() { kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true; }
trap cleanup EXIT INT TERM
export VORLEN_ENV=${VORLEN_ENV:-test}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/vorlen_desktop" "$@"
else
  "$build/vorlen_desktop" "$@"
fi
