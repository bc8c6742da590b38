#!/usr/bin/env bash
# The test command: install what is missing, check formatting and include layers, build, run
# every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/check-format.sh"
bash "$root/scripts/check-layers.sh"
t0=$(date +%s)
bash "$root/scripts/build.sh"
t1=$(date +%s)
echo "build: $((t1 - t0)) s"
if [ -x "$root/scripts/cross-build.sh" ]; then
  bash "$root/scripts/cross-build.sh"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cd "$build"
t2=$(date +%s)
rc=0
# The fast suites first, then the slow ones (composed windows, child processes, whole programs).
ctest --output-on-failure -j "$(nproc)" --timeout 300 -LE slow || rc=$?
ctest --output-on-failure -j "$(nproc)" --timeout 300 -L slow || rc=$?
echo "tests: $(( $(date +%s) - t2 )) s"
exit $rc
