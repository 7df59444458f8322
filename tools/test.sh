#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer + UndefinedBehaviorSanitizer. With VRX_TEST_TSAN=1 it
# also builds and runs the tests of the threaded code under ThreadSanitizer
# (the tsan preset); CI leaves that out to stay within its time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
presets=(default asan)
if [[ "${VRX_TEST_TSAN:-0}" == 1 ]]; then
  presets+=(tsan)
fi
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
