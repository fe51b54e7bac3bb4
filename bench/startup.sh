#!/usr/bin/env bash
# Start-up time to the first window and peak memory of the program with the demo fleet:
# starts a private Xvfb and the device emulator on loopback (as scripts/run.sh does),
# then for each run starts the program, times it until its main window is mapped, lets
# the first search fill the home page and reads the process's peak resident size (VmHWM).
# In the same runs, taking turns with the program, it times a bare Qt main window
# (bench_bare_window) with Qt's default surfaces and with raster-only surfaces as the
# program uses, and, when ORV_BENCH_BEFORE names another build directory, that build's
# program too; it ends with the medians and the program's ratio to the bare windows.
#
#   bench/startup.sh [build dir=build] [devices=30] [runs=3] [settle seconds=5]
#
# The Xvfb display number comes from ORV_BENCH_DISPLAY when set (e.g. 150), else the
# first free one from 200 up. ORV_BENCH_LOG names a file for the timed programs' errors.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${1:-build}")/bin"
DEVICES=${2:-30}
RUNS=${3:-3}
SETTLE=${4:-5}
[ -x "$BIN/orvaneconfig" ] && [ -x "$BIN/orvemu" ] || { echo "no orvaneconfig/orvemu in $BIN" >&2; exit 1; }
BARE="$BIN/bench_bare_window"
[ -x "$BARE" ] || { echo "no bench_bare_window in $BIN (configure with -DORV_BUILD_BENCH=ON)" >&2; exit 1; }
BEFORE=""
if [ -n "${ORV_BENCH_BEFORE:-}" ]; then
  BEFORE="$(realpath "$ORV_BENCH_BEFORE")/bin"
  [ -x "$BEFORE/orvaneconfig" ] || { echo "no orvaneconfig in $BEFORE" >&2; exit 1; }
fi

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
# -noreset: the server would restart each time its last client leaves, and a program
# connecting meanwhile fails.
Xvfb ":$DISPLAY_NO" -screen 0 1600x1000x24 -noreset >/dev/null 2>&1 &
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
# Starts "$@" from the current directory and prints the milliseconds until a window
# titled $TITLE is mapped, then the process's peak resident size in KiB after SETTLE_FOR
# more seconds (0 without SETTLE_FOR). The poll sleeps between looks so that it takes
# little of a core the program may share.
time_window() {
  local start shown pid peak_kb=0
  start=$(now_ms)
  "$@" >/dev/null 2>>"${ORV_BENCH_LOG:-/dev/null}" &
  APP_PID=$!
  pid=$APP_PID
  shown=""
  while [ -z "$shown" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "$* ended early" >&2; exit 1; }
    if xwininfo -root -tree 2>/dev/null | grep -q "\"$TITLE\""; then shown=$(now_ms); else sleep 0.005; fi
  done
  if [ -n "${SETTLE_FOR:-}" ]; then
    sleep "$SETTLE_FOR"
    peak_kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  APP_PID=""
  echo "$((shown - start)) $peak_kb"
}
median() { printf "%s\n" "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Warm-up: one untimed start of each, so that no side pays for a cold file cache.
TITLE=Bare time_window "$BARE" >/dev/null
TITLE=Orvaneconfig time_window ./orvaneconfig >/dev/null
[ -z "$BEFORE" ] || (cd "$BEFORE" && TITLE=Orvaneconfig time_window ./orvaneconfig >/dev/null)

declare -a BARE_MS RASTER_MS APP_MS BEFORE_MS
printf "%-4s %10s %12s %12s %12s %14s %14s\n" run "bare ms" "raster ms" "program ms" "before ms" "program MiB" "before MiB"
for run in $(seq "$RUNS"); do
  read -r bare _ < <(TITLE=Bare time_window "$BARE")
  read -r raster _ < <(TITLE=Bare time_window "$BARE" raster)
  before="-" before_mib="-"
  if [ -n "$BEFORE" ]; then
    read -r before before_kb < <(cd "$BEFORE" && TITLE=Orvaneconfig SETTLE_FOR=$SETTLE time_window ./orvaneconfig)
    before_mib=$(printf "%.1f" "$(echo "$before_kb / 1024" | bc -l)")
    BEFORE_MS+=("$before")
  fi
  read -r app app_kb < <(TITLE=Orvaneconfig SETTLE_FOR=$SETTLE time_window ./orvaneconfig)
  app_mib=$(printf "%.1f" "$(echo "$app_kb / 1024" | bc -l)")
  [ -n "$bare" ] && [ -n "$raster" ] && [ -n "$app" ] && [ -n "$before" ] || { echo "a run failed" >&2; exit 1; }
  BARE_MS+=("$bare") RASTER_MS+=("$raster") APP_MS+=("$app")
  printf "%-4s %10s %12s %12s %12s %14s %14s\n" "$run" "$bare" "$raster" "$app" "$before" "$app_mib" "$before_mib"
done
mb=$(median "${BARE_MS[@]}") mr=$(median "${RASTER_MS[@]}") ma=$(median "${APP_MS[@]}")
printf "median: bare %s ms, bare raster %s ms, program %s ms: %.2fx bare, %.2fx bare raster\n" \
  "$mb" "$mr" "$ma" "$(echo "$ma / $mb" | bc -l)" "$(echo "$ma / $mr" | bc -l)"
if [ -n "$BEFORE" ]; then
  mo=$(median "${BEFORE_MS[@]}")
  printf "median: before %s ms: %.2fx bare, %.2fx bare raster\n" "$mo" "$(echo "$mo / $mb" | bc -l)" "$(echo "$mo / $mr" | bc -l)"
fi
