#!/usr/bin/env bash
# tools/demo.sh and tools/test.sh as a user calls them: usage, unknown
# arguments, options in any order, the picture each run writes, and which
# builds and runs they start. The scripts run in a scratch tree where
# install-deps.sh, cmake, ctest and xvfb-run only record their calls.
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

tree=$scratch/tree
mkdir -p "$tree/tools" "$scratch/bin"
cp "$source_dir/tools/demo.sh" "$source_dir/tools/test.sh" "$tree/tools/"
calls=$scratch/calls
printf '#!/bin/sh\necho install-deps >> "%s"\n' "$calls" > "$tree/tools/install-deps.sh"
printf '#!/bin/sh\necho "ctest $*" >> "%s"\n' "$calls" > "$scratch/bin/ctest"
# Configuring a preset makes its build folder, as cmake does.
cat > "$scratch/bin/cmake" <<END
#!/bin/sh
echo "cmake \$*" >> "$calls"
[ "\$1" != --preset ] || mkdir -p "build/\$2"
END
# The editor "comes online" at once: the picture and the unit's log appear.
cat > "$scratch/bin/xvfb-run" <<END
#!/bin/sh
echo "xvfb-run units=\${VRX_USB_UNITS:-} providers=\${VRX_MIDI_PROVIDERS##*/} drivers=\${VRX_MIDI_DRIVERS##*/}" >> "$calls"
echo picture > "\$VRX_SCREENSHOT"
touch "\${VRX_PDUNIT_LOG:-\${VRX_QCUNIT_LOG:-}}"
END
chmod +x "$tree/tools/"*.sh "$scratch/bin/"*
export PATH=$scratch/bin:$PATH
unset DISPLAY WAYLAND_DISPLAY VRX_USB_UNITS VRX_TEST_TSAN VRX_TEST_PRUNE

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run WHERE SCRIPT ARGS...: the exit code in $code, stdout+stderr in $out,
# the recorded calls in $recorded; the tree must hold no new file but build/.
run() {
  local where=$1; shift
  rm -rf "$calls" "$tree/build" "$tree/tools/sub/shot.png"
  touch "$calls"
  out=$(cd "$where" && "$@" 2>&1)
  code=$?
  recorded=$(cat "$calls")
  local stray
  stray=$(cd "$tree" && find . -mindepth 1 -not -path './build*' -not -path './tools*' -print)
  [ -z "$stray" ] || fail "$* left $stray in the tree"
}

# Usage, and refused arguments: exit 2, nothing installed or built.
while IFS='|' read -r script args want; do
  # shellcheck disable=SC2086
  run "$tree" "tools/$script" $args
  [ "$code" = "$want" ] || fail "$script $args: exit $code, expected $want"
  [[ "$out" == *Usage:* ]] || fail "$script $args: no usage in: $out"
  [ -z "$recorded" ] || fail "$script $args started: $recorded"
done <<'END'
demo.sh|--help|0
demo.sh|-h|0
demo.sh|--bogus|2
demo.sh|dialdesk --bogus|2
demo.sh|tapdesk dialdesk|2
demo.sh|a.png b.png|2
test.sh|--help|0
test.sh|-h|0
test.sh|--bogus|2
test.sh|default bogus|2
END
run "$tree" tools/demo.sh --usb --wiremm dialdesk
[ "$code" = 2 ] && [ -z "$recorded" ] || fail "--usb --wiremm: exit $code, $recorded"
run "$tree" tools/demo.sh --wiremm tapdesk
[ "$code" = 2 ] && [ -z "$recorded" ] || fail "--wiremm tapdesk: exit $code, $recorded"

# Demo runs in any order: the targets built, the provider and units loaded,
# the picture written (relative names from where the user stands).
mkdir -p "$tree/tools/sub"
while IFS='|' read -r where args targets loaded picture; do
  # shellcheck disable=SC2086
  run "$tree/$where" "$tree/tools/demo.sh" $args
  [ "$code" = 0 ] || fail "demo.sh $args: exit $code: $out"
  [[ "$recorded" == *"--target $targets"* ]] || fail "demo.sh $args built: $recorded"
  [[ "$recorded" == *"xvfb-run $loaded"* ]] || fail "demo.sh $args loaded: $recorded"
  [[ "$out" == *"Screenshot of the window online: $tree/$picture"* ]] || fail "demo.sh $args: picture not $picture: $out"
done <<'END'
.||tapdesk sim_pdunit_provider|units= providers=sim_pdunit_provider.so drivers=|build/demo/tapdesk-online.png
.|dialdesk|dialdesk sim_qcunit_provider|units= providers=sim_qcunit_provider.so drivers=|build/demo/dialdesk-online.png
.|--usb tapdesk|tapdesk sim_usbstack_provider|units=pd providers=sim_usbstack_provider.so drivers=|build/demo/tapdesk-usb-online.png
.|dialdesk --usb|dialdesk sim_usbstack_provider|units=qc providers=sim_usbstack_provider.so drivers=|build/demo/dialdesk-usb-online.png
.|dialdesk --wiremm|dialdesk sim_wirekrn_provider wiremm|units= providers=sim_wirekrn_provider.so drivers=libwiremm.so|build/demo/dialdesk-wiremm-online.png
.|build/shot.png dialdesk|dialdesk sim_qcunit_provider|units= providers=sim_qcunit_provider.so drivers=|build/shot.png
tools/sub|--usb shot.png|tapdesk sim_usbstack_provider|units=pd providers=sim_usbstack_provider.so drivers=|tools/sub/shot.png
END

# The user's choice of USB units stands.
VRX_USB_UNITS=qc:pd run "$tree" tools/demo.sh --usb dialdesk
[[ "$recorded" == *"xvfb-run units=qc:pd "* ]] || fail "VRX_USB_UNITS=qc:pd became: $recorded"

# test.sh: every preset by default (what CI runs), or the ones named.
expect_presets() {
  local want=$1 got
  got=$(grep '^ctest ' <<<"$recorded" | sed 's/^ctest --preset //' | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "test.sh $2: tested '$got', expected '$want'"
  [[ "$recorded" == install-deps* ]] || fail "test.sh $2: installs nothing first"
}
run "$tree" tools/test.sh
expect_presets "default asan tsan " "(no argument)"
VRX_TEST_TSAN=0 run "$tree" tools/test.sh
expect_presets "default asan " "with VRX_TEST_TSAN=0"
run "$tree" tools/test.sh asan
expect_presets "asan " asan
[[ "$recorded" == *"cmake --preset asan"*"cmake --build --preset asan"* ]] || fail "test.sh asan: $recorded"
run "$tree" tools/test.sh tsan default
expect_presets "tsan default " "tsan default"
[ -d "$tree/build/tsan" ] && [ -d "$tree/build/default" ] || fail "test.sh removed a build without VRX_TEST_PRUNE"
VRX_TEST_PRUNE=1 run "$tree" tools/test.sh asan
[ ! -e "$tree/build/asan" ] || fail "VRX_TEST_PRUNE=1 kept build/asan"

[ "$failures" = 0 ] && echo "all script checks passed"
exit $((failures > 0))
