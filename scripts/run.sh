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
cleanup() { :; }
trap 'cleanup' EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Xvfb on :99"
  Xvfb :99 -screen 0 1600x1000x24 >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=:99
  cleanup() { kill "$XVFB_PID" 2>/dev/null || true; }
  sleep 1
fi

cd "$BIN"
./orvaneconfig "$@"
