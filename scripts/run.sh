#!/usr/bin/env bash
# Builds the program and starts it. Without a display it starts a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/deps.sh

GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
cmake -S "$ROOT" -B "$ROOT/build" "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF
cmake --build "$ROOT/build" -j "$(nproc)"

BIN="$ROOT/build/bin"
XVFB_PID=""
EMU_PID=""
cleanup() {
  [ -n "$EMU_PID" ] && kill "$EMU_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap 'cleanup' EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Xvfb on :99"
  Xvfb :99 -screen 0 1600x1000x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=:99
  sleep 1
fi

# Invented firmware images for the upgrade pages (README: demo-firmware).
bash "$ROOT/scripts/make_firmware.sh" "$BIN/demo-firmware" 9.9.9-demo 4096

cd "$BIN"
# Demo devices: 32 emulated devices of mixed kinds on loopback addresses from 127.10.0.1,
# among them one of every password reset way (emulator/fleets/demo.json); the control
# socket lets a demo take devices off line, read security codes and so on. The devices'
# password is the program's default device password, so logins work without typing one
# (but for the second device; the first fails its firmware install: README).
./orvemu --fleet "$ROOT/emulator/fleets/demo.json" --password vivez --control "$BIN/orvemu.sock" &
EMU_PID=$!
./orvaneconfig "$@"
