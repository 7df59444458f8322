#!/usr/bin/env bash
# Runs an editor against its simulated unit: tapdesk with a VRX-PD, or
# dialdesk with a VRX-QC.
#
# On a fresh Debian 12 machine it installs what is missing, builds the
# editor and the simulated unit, and starts the editor. The unit is a MIDI
# provider module that the multimedia stand-in loads (VRX_MIDI_PROVIDERS);
# it logs every message it receives and sends (VRX_PDUNIT_LOG or
# VRX_QCUNIT_LOG), and this script shows what reaches it.
#
# With a display the editor opens on it: watch the splash, the unit coming
# online (the lamp top right) with its settings, and every edit you make
# arriving at the unit in this terminal. Close the window to end.
#
# Without a display ($DISPLAY empty) it runs under Xvfb, writes a picture of
# the window online to the file named below, closes the editor and prints
# what the unit received.
#
# With --usb the unit sits on the simulated USB bus behind the kernel
# driver: the provider module brings the kernel stand-in, the `wirekrnw`
# driver module and the unit into the editor's process, and every byte
# passes the driver (a VRX-PD for tapdesk, a VRX-QC for dialdesk).
#
# With --wiremm (dialdesk) the unit sits behind the user-mode driver
# `wiremm`, which the multimedia stand-in loads as a MIDI driver
# (VRX_MIDI_DRIVERS), over the simulated older kernel driver: the provider
# module brings that driver with the VRX-QC in its first device slot into
# the editor's process, and every byte passes wiremm.
#
#   tools/demo.sh [--usb|--wiremm] [tapdesk|dialdesk] [screenshot.png]
#                 in any order; default: tapdesk,
#                 build/demo/<editor>[-usb|-wiremm]-online.png
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  cat <<'END'
Usage: tools/demo.sh [--usb|--wiremm] [tapdesk|dialdesk] [screenshot.png]
  Runs an editor against its simulated unit (default: tapdesk with a VRX-PD;
  dialdesk with a VRX-QC). The arguments may come in any order.
  --usb       the unit on the simulated USB bus behind the kernel driver
              (VRX_USB_UNITS, when set, chooses the units plugged in)
  --wiremm    dialdesk's unit behind the user-mode driver wiremm
  -h, --help  this text
  Without a display the editor runs under Xvfb and a picture of its window
  online goes to screenshot.png (default
  build/demo/<editor>[-usb|-wiremm]-online.png).
END
}

usb= wiremm= editor= shot=
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    --usb) usb=-usb ;;
    --wiremm) wiremm=-wiremm ;;
    tapdesk|dialdesk)
      [ -z "$editor" ] || { usage >&2; exit 2; }
      editor=$arg ;;
    -*) echo "tools/demo.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
    *)
      [ -z "$shot" ] || { usage >&2; exit 2; }
      shot=$arg ;;
  esac
done
editor=${editor:-tapdesk}
if [ -n "$usb" ] && [ -n "$wiremm" ]; then
  echo "tools/demo.sh: --usb and --wiremm exclude each other." >&2
  exit 2
fi
if [ -n "$wiremm" ] && [ "$editor" != dialdesk ]; then
  echo "--wiremm runs dialdesk (its VRX-QC behind the older driver)." >&2
  exit 2
fi
if [ "$editor" = dialdesk ]; then
  unit=qcunit; model=VRX-QC; byte=05
else
  unit=pdunit; model=VRX-PD; byte=06
fi

tools/install-deps.sh
cmake --preset default >/dev/null
provider=sim_${unit}_provider
modulepath=$root/build/default/sim/$unit/module/$provider.so
if [ -n "$usb" ]; then
  provider=sim_usbstack_provider
  modulepath=$root/build/default/sim/usbunit/module/$provider.so
  # The user's choice of units stands; else the editor's own model alone.
  export VRX_USB_UNITS=${VRX_USB_UNITS:-${unit%unit}}
fi
if [ -n "$wiremm" ]; then
  provider=sim_wirekrn_provider
  modulepath=$root/build/default/sim/wirekrn/module/$provider.so
fi
cmake --build --preset default --target "$editor" "$provider" ${wiremm:+wiremm}

demo=$root/build/demo
mkdir -p "$demo"
log=$demo/$unit.log
rm -f "$log"
export VRX_MIDI_PROVIDERS=$modulepath
export "VRX_${unit^^}_LOG=$log"
# A session of its own, so an editor already running elsewhere does not
# take this start as its second instance.
export VRX_SESSION_DIR=$demo/session
mkdir -p "$VRX_SESSION_DIR" && chmod 700 "$VRX_SESSION_DIR"
if [ -n "$wiremm" ]; then
  export VRX_MIDI_DRIVERS=$root/build/default/driver/mme/libwiremm.so
  # The drivers' shared memory lives as long as a program has them loaded,
  # as on Windows: the run's own goes when it ends. Its name carries the
  # FNV-1a hash of the session folder.
  session_hash() {
    local s=$1 h=-3750763034362895579 i c
    for ((i = 0; i < ${#s}; i++)); do
      printf -v c '%d' "'${s:i:1}"
      h=$(( (h ^ c) * 1099511628211 ))
    done
    printf '%016x' "$h"
  }
  sections=$(session_hash "$VRX_SESSION_DIR")
  trap 'rm -f "/dev/shm/vrx-$sections-wirekrn-sim" "/dev/shm/vrx-$sections-wiremm%2Eshdata"' EXIT
fi
program=$root/build/default/bin/$editor

# What a line of the unit's log is.
describe() {
  local head="F0 43 10 3E 18 $byte 02" request="F0 43 30 3E 18 $byte 02"
  case "$1" in
    "rx 3 $head 00 F7") echo "connection request" ;;
    "rx 3 $head 01 F7") echo "keep-alive" ;;
    "rx 3 $head 02 F7") echo "closing message" ;;
    "rx 3 $request 00 7F F7") [ "$editor" = dialdesk ] && echo "data request" || echo "bank request" ;;
    "rx 3 $request 00 "*) echo "bank request" ;;
    "rx 3 $request 01 F7") echo "current-state request" ;;
    "rx 3 $head 03 "*) [ "$editor" = dialdesk ] && echo "knob settings" || echo "bank data" ;;
    "rx 3 $head 04 "*) echo "parameter edit" ;;
    "rx 3 $head 05 "*) echo "selection (mode, bank, pad, curve)" ;;
    rx*) echo "other message" ;;
    *) echo "unit's answer" ;;
  esac
}

summary() {
  echo
  echo "What reached the simulated unit (full log: $log):"
  local kind kinds
  declare -A counts=()
  while IFS= read -r line; do
    kind=$(describe "$line")
    counts[$kind]=$(( ${counts[$kind]:-0} + 1 ))
  done < "$log"
  if [ "$editor" = dialdesk ]; then
    kinds=("connection request" "data request" "keep-alive" "knob settings" "other message" "closing message")
  else
    kinds=("connection request" "bank request" "current-state request" "keep-alive" "parameter edit"
           "selection (mode, bank, pad, curve)" "bank data" "other message" "closing message")
  fi
  for kind in "${kinds[@]}"; do
    printf '  %-36s %d\n' "$kind" "${counts[$kind]:-0}"
  done
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting $editor with a simulated $model${usb:+ on the USB bus behind the driver}${wiremm:+ behind wiremm and the older driver}; messages that reach the unit follow."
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

shot=${shot:-$demo/$editor$usb$wiremm-online.png}
case "$shot" in /*) ;; *) shot=$caller/$shot ;; esac
rm -f "$shot"
echo "No display: running $editor under Xvfb."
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
