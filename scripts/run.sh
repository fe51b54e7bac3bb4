#!/usr/bin/env bash
# Builds the program and starts it with the demo fleet. Without a display it starts a
# virtual one (Xvfb). --fleet-only starts the demo devices and services alone and keeps
# them up until Ctrl-C, for a program started by hand (from build/bin).
# ORV_RUN_BIN=DIR uses the programs already built in DIR and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
FLEET_ONLY=0
PROGRAM_ARGS=()
for a in "$@"; do
  case "$a" in
    --fleet-only) FLEET_ONLY=1 ;;
    *) PROGRAM_ARGS+=("$a") ;;
  esac
done

if [ -n "${ORV_RUN_BIN:-}" ]; then
  BIN=$(cd "$ORV_RUN_BIN" && pwd)
else
  bash scripts/deps.sh
  GEN=()
  command -v ninja >/dev/null && GEN=(-G Ninja)
  cmake -S "$ROOT" -B "$ROOT/build" "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF
  cmake --build "$ROOT/build" -j "$(nproc)"
  BIN="$ROOT/build/bin"
fi
# The cloud update service stand-in started below is the program's cloud service, unless
# the settings already name one.
CLOUD_URL="http://127.0.0.1:18080/check"
if grep -q '<CloudURL value=""' "$BIN/Config/config.xml" 2>/dev/null; then
  sed -i "s|<CloudURL value=\"\"|<CloudURL value=\"$CLOUD_URL\"|" "$BIN/Config/config.xml"
fi
# Cloud packages download into cloud-downloads/ unless the settings name a folder.
DOWNLOADS="$BIN/cloud-downloads"
mkdir -p "$DOWNLOADS"
if grep -q '<DownloadPath value=""' "$BIN/Config/config.xml" 2>/dev/null; then
  # The folder as an XML attribute text, then as a sed replacement.
  xml=$(printf '%s' "$DOWNLOADS" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g')
  rep=$(printf '%s' "$xml" | sed -e 's/[\\|&]/\\&/g')
  sed -i "s|<DownloadPath value=\"\"|<DownloadPath value=\"$rep\"|" "$BIN/Config/config.xml"
fi
# The cloud page is hidden in the program, but it is fed as a deployment that enables the
# cloud upgrade would feed it (README: the cloud upgrade page).
if grep -q '<CloudEnable value="0"' "$BIN/Config/config.xml" 2>/dev/null; then
  sed -i 's|<CloudEnable value="0"|<CloudEnable value="1"|' "$BIN/Config/config.xml"
fi
XVFB_PID=""
EMU_PID=""
CLOUD_PID=""
P2P_PIDS=()
cleanup() {
  for pid in "${P2P_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$EMU_PID" ] && kill "$EMU_PID" 2>/dev/null || true
  [ -n "$CLOUD_PID" ] && kill "$CLOUD_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap 'cleanup' EXIT

if [ "$FLEET_ONLY" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${QT_QPA_PLATFORM:-}" ]; then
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

# Cloud update service stand-in beside the fleet: newer firmware for some demo devices
# (emulator/fleets/cloud-demo.json; its packages made into cloud-packages/ and served from
# there), its control socket orvcloud.sock and its log orvcloud.log (checks, the packages
# it serves, every package transfer).
bash "$ROOT/scripts/make_cloud_packages.sh" "$ROOT/emulator/fleets/cloud-demo.json" "$BIN/cloud-packages"
./orvcloud --ip 127.0.0.1 --port 18080 --catalogue "$ROOT/emulator/fleets/cloud-demo.json" \
  --packages "$BIN/cloud-packages" --control "$BIN/orvcloud.sock" --log "$BIN/orvcloud.log" >"$BIN/orvcloud.out" 2>&1 &
CLOUD_PID=$!

# A device behind the P2P service, all on loopback: the service stand-in on 127.0.0.1:8800,
# one emulated device at 127.0.0.1 (its own search port, so searches do not list it) and
# qeldevice registering it as QXDEMOP2P0001. The program's P2P server is that stand-in, and
# LAN discovery broadcasts stay on loopback. Add the device by serial number QXDEMOP2P0001.
export QELPROXY_LAN_BROADCAST=127.255.255.255
export ORV_P2P_SERVER=127.0.0.1:8800
./qelp2psvc --ip 127.0.0.1 --port 8800 --no-second >"$BIN/qelp2psvc.log" 2>&1 &
P2P_PIDS+=($!)
./orvemu --count 1 --start 127.0.0.1 --search-port 37811 --password vivez >"$BIN/orvemu-p2p.log" 2>&1 &
P2P_PIDS+=($!)
sleep 0.5
./qeldevice --host 127.0.0.1 --port 8800 --key emu-device-key-0001 --serial QXDEMOP2P0001 \
  >"$BIN/qeldevice.log" 2>&1 &
P2P_PIDS+=($!)

if [ "$FLEET_ONLY" = 1 ]; then
  echo "Demo fleet up (devices from 127.10.0.1, P2P service on 127.0.0.1:8800). For the P2P"
  echo "device start the program with: ORV_P2P_SERVER=$ORV_P2P_SERVER QELPROXY_LAN_BROADCAST=$QELPROXY_LAN_BROADCAST"
  echo "Ctrl-C stops it."
  wait "$EMU_PID" || true
  exit 0
fi

# Switching the language restarts the program: the old process starts a new one and
# ends. The new one is no child of this script, so the services stay up while any
# program of this run is left; the run's mark in their environment finds them.
export ORV_RUN_SESSION="run-$$-$RANDOM$RANDOM"
program_left() {
  local d a0 a1
  for d in /proc/[0-9]*; do
    # The program itself, or a script run as it (argument 0 or 1 names it); read with
    # builtins, as there may be thousands of processes to look at. A process that ended
    # meanwhile is passed over quietly (errors go away before its file is opened).
    a0="" a1=""
    { IFS= read -r -d '' a0 && IFS= read -r -d '' a1; } 2>/dev/null <"$d/cmdline" || true
    case "/$a0 /$a1 " in */orvaneconfig\ *) ;; *) continue ;; esac
    grep -qzxF "ORV_RUN_SESSION=$ORV_RUN_SESSION" "$d/environ" 2>/dev/null && return 0
  done
  return 1
}
RC=0
./orvaneconfig "${PROGRAM_ARGS[@]}" || RC=$?
# A program in the middle of its exec shows empty arguments and environment, and the
# restarted one is there just as the old one ends: the run ends only when two looks a
# second apart both find none.
while program_left || { sleep 1 && program_left; }; do sleep 1; done
exit "$RC"
