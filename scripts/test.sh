#!/usr/bin/env bash
# The test command: install what is missing, check formatting and include layers, build, run
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
bash "$root/scripts/check-layers.sh"
bash "$root/scripts/build.sh"
if [ -x "$root/scripts/cross-build.sh" ]; then
  bash "$root/scripts/cross-build.sh"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
