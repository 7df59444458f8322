#!/usr/bin/env bash
# Runs the tapdesk editor against a simulated VRX-PD unit.
#
# On a fresh Debian 12 machine it installs what is missing, builds the
# editor and the simulated unit, and starts the editor. The unit is a MIDI
# provider module that the multimedia stand-in loads (VRX_MIDI_PROVIDERS);
# it logs every message it receives and sends (VRX_PDUNIT_LOG), and this
# script shows what reaches it.
#
# With a display the editor opens on it: watch the splash, the unit coming
# online (the lamp top right) with its banks, and every edit you make
# arriving at the unit in this terminal. Close the window to end.
#
# Without a display ($DISPLAY empty) it runs under Xvfb, writes a picture of
# the window online to the file named below, closes the editor and prints
# what the unit received.
#
#   tools/demo.sh [screenshot.png]      default: build/demo/tapdesk-online.png
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tapdesk sim_pdunit_provider

demo=$root/build/demo
mkdir -p "$demo"
log=$demo/unit.log
rm -f "$log"
export VRX_MIDI_PROVIDERS=$root/build/default/sim/pdunit/module/sim_pdunit_provider.so
export VRX_PDUNIT_LOG=$log
# A session of its own, so a tapdesk already running elsewhere does not
# take this start as its second instance.
export VRX_SESSION_DIR=$demo/session
mkdir -p "$VRX_SESSION_DIR" && chmod 700 "$VRX_SESSION_DIR"
program=$root/build/default/bin/tapdesk

# What a line of the unit's log is.
describe() {
  case "$1" in
    "rx 3 F0 43 10 3E 18 06 02 00 F7") echo "connection request" ;;
    "rx 3 F0 43 10 3E 18 06 02 01 F7") echo "keep-alive" ;;
    "rx 3 F0 43 10 3E 18 06 02 02 F7") echo "closing message" ;;
    "rx 3 F0 43 30 3E 18 06 02 00 "*) echo "bank request" ;;
    "rx 3 F0 43 30 3E 18 06 02 01 F7") echo "current-state request" ;;
    "rx 3 F0 43 10 3E 18 06 02 03 "*) echo "bank data" ;;
    "rx 3 F0 43 10 3E 18 06 02 04 "*) echo "parameter edit" ;;
    "rx 3 F0 43 10 3E 18 06 02 05 "*) echo "selection (mode, bank, pad, curve)" ;;
    rx*) echo "other message" ;;
    *) echo "unit's answer" ;;
  esac
}

summary() {
  echo
  echo "What reached the simulated unit (full log: $log):"
  local kind
  declare -A counts=()
  while IFS= read -r line; do
    kind=$(describe "$line")
    counts[$kind]=$(( ${counts[$kind]:-0} + 1 ))
  done < "$log"
  for kind in "connection request" "bank request" "current-state request" "keep-alive" "parameter edit" \
              "selection (mode, bank, pad, curve)" "bank data" "other message" "closing message"; do
    printf '  %-36s %d\n' "$kind" "${counts[$kind]:-0}"
  done
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting tapdesk with a simulated VRX-PD; messages that reach the unit follow."
  touch "$log"
  tail -n0 -F "$log" 2>/dev/null | while IFS= read -r line; do
    kind=$(describe "$line")
    [ "$kind" = "keep-alive" ] || [ "$kind" = "unit's answer" ] || echo "  unit <- $kind: ${line#rx 3 }"
  done &
  watcher=$!
  "$program" || true
  kill "$watcher" 2>/dev/null || true
  summary
  exit 0
fi

shot=${1:-$demo/tapdesk-online.png}
case "$shot" in /*) ;; *) shot=$root/$shot ;; esac
rm -f "$shot"
echo "No display: running tapdesk under Xvfb."
VRX_SCREENSHOT=$shot xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$0" & pid=$!
  for _ in $(seq 1 150); do
    [ -s "$1" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  sleep 0.5
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"' "$program" "$shot"
if [ -s "$shot" ]; then
  echo "Screenshot of the window online: $shot"
else
  echo "No screenshot was written." >&2
  exit 1
fi
summary
