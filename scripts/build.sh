#!/usr/bin/env bash
# Configures and builds the tree into build/ (or $VORLEN_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
command -v cmake >/dev/null && command -v ninja >/dev/null && pkg-config --exists Qt6Core 2>/dev/null \
  || bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)"
