#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (leak checking on), and the
# tests of the threaded code under ThreadSanitizer (the tsan preset).
# VRX_TEST_TSAN=0 leaves the last out. VRX_TEST_PRUNE=1 (set by CI) removes
# each build once its tests have passed, so that only one build is on disk
# at a time. Naming presets runs those only.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'END'
Usage: tools/test.sh [default|asan|tsan]...
  Installs what is missing, then configures, builds and tests each preset
  named, in the order given; with none: default, asan and tsan
  (VRX_TEST_TSAN=0 leaves tsan out).
  default  optimised build, every test
  asan     AddressSanitizer + UndefinedBehaviorSanitizer, every test
  tsan     ThreadSanitizer, the tests of the threaded code
  -h, --help  this text
  VRX_TEST_PRUNE=1 removes each build once its tests have passed.
END
}

presets=()
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    default|asan|tsan) presets+=("$arg") ;;
    *) echo "tools/test.sh: unknown argument $arg" >&2; usage >&2; exit 2 ;;
  esac
done
if [ ${#presets[@]} -eq 0 ]; then
  presets=(default asan)
  if [[ "${VRX_TEST_TSAN:-1}" == 1 ]]; then
    presets+=(tsan)
  fi
fi

tools/install-deps.sh
df -h . | sed 's/^/disk: /'
for preset in "${presets[@]}"; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  if [[ "${VRX_TEST_PRUNE:-0}" == 1 ]]; then
    rm -rf "build/$preset"
  fi
done
