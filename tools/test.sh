#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on), and the
# tests of the threaded code under ThreadSanitizer (the tsan preset).
# VRX_TEST_TSAN=0 leaves the last out. VRX_TEST_PRUNE=1 (set by CI) removes
# each build once its tests have passed, so that only one build is on disk
# at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
presets=(default asan)
if [[ "${VRX_TEST_TSAN:-1}" == 1 ]]; then
  presets+=(tsan)
fi
df -h . | sed 's/^/disk: /'
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  if [[ "${VRX_TEST_PRUNE:-0}" == 1 ]]; then
    rm -rf "build/$preset"
  fi
done
