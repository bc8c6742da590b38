#!/usr/bin/env bash
# Runs the seeded multi-program sync fuzzer over N seeds (default 200) from FIRST (default 1).
# A failing seed prints itself; add it to SyncFuzz.FixedSeeds in tests/sync_fuzz/sync_fuzz_test.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORLEN_BUILD_DIR:-$root/build}
seeds=${1:-200}
first=${2:-1}
cmake --build "$build" -j3 --target test_sync_fuzz >/dev/null
QT_QPA_PLATFORM=offscreen VORLEN_FUZZ_SEEDS=$seeds VORLEN_FUZZ_FIRST_SEED=$first \
  "$build/tests/test_sync_fuzz" --gtest_filter=SyncFuzz.RandomSeeds
