#!/usr/bin/env bash
# Start-up time to the first window and peak memory of the program with the demo fleet:
# starts a private Xvfb and the device emulator on loopback (as scripts/run.sh does),
# then for each run starts the program, times it until its main window is mapped, lets
# the first search fill the home page and reads the process's peak resident size (VmHWM).
#
#   bench/startup.sh [build dir=build] [devices=30] [runs=3] [settle seconds=5]
#
# The Xvfb display number comes from ORV_BENCH_DISPLAY when set (e.g. 150), else the
# first free one from 200 up.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${1:-build}")/bin"
DEVICES=${2:-30}
RUNS=${3:-3}
SETTLE=${4:-5}
[ -x "$BIN/orvaneconfig" ] && [ -x "$BIN/orvemu" ] || { echo "no orvaneconfig/orvemu in $BIN" >&2; exit 1; }

if [ -n "${ORV_BENCH_DISPLAY:-}" ]; then
  DISPLAY_NO=${ORV_BENCH_DISPLAY#:}
  [[ "$DISPLAY_NO" =~ ^[0-9]+$ ]] || { echo "ORV_BENCH_DISPLAY must be a display number" >&2; exit 1; }
  [ ! -e "/tmp/.X${DISPLAY_NO}-lock" ] || { echo "display :$DISPLAY_NO is in use" >&2; exit 1; }
else
  DISPLAY_NO=$((200 + $$ % 500))
  while [ -e "/tmp/.X${DISPLAY_NO}-lock" ]; do DISPLAY_NO=$((DISPLAY_NO + 1)); done
fi
XVFB_PID="" EMU_PID="" APP_PID=""
cleanup() {
  for pid in $APP_PID $EMU_PID $XVFB_PID; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
Xvfb ":$DISPLAY_NO" -screen 0 1600x1000x24 >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NO"
# A loaded machine can take seconds to bring the display up; the program would fail without it.
for _ in $(seq 600); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
xwininfo -root >/dev/null 2>&1 || { echo "Xvfb :$DISPLAY_NO did not come up" >&2; exit 1; }

cd "$BIN"
# The demo fleet, which the program's default search (on loopback) finds.
./orvemu --count "$DEVICES" --start 127.10.0.1 >/dev/null 2>&1 &
EMU_PID=$!
sleep 1

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
printf "%-4s %18s %16s\n" run "first window ms" "peak RSS MiB"
for run in $(seq "$RUNS"); do
  start=$(now_ms)
  ./orvaneconfig >/dev/null 2>&1 &
  APP_PID=$!
  shown=""
  while [ -z "$shown" ]; do
    kill -0 "$APP_PID" 2>/dev/null || { echo "the program ended early" >&2; exit 1; }
    if xwininfo -root -tree 2>/dev/null | grep -q '"Orvaneconfig"'; then shown=$(now_ms); fi
  done
  sleep "$SETTLE"
  peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status")
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  printf "%-4s %18d %16.1f\n" "$run" $((shown - start)) "$(echo "$peak_kb / 1024" | bc -l)"
done
