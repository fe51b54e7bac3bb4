#!/usr/bin/env bash
# The cloud page's demo fixture with --running, as the README has it used beside
# scripts/run.sh: the demo fleet and the cloud service stand-in started as run.sh starts
# them, in a network namespace of its own (its 127.x devices and port 18080 meet nobody's).
#   1. A check run of the fixture's "check" scene reaches the service with the
#      credentials it accepts: every check verified, the offered versions listed.
#   2. Without --grab the window is the user's after the steps: a chooser opened then
#      (Get) stays open until the user ends it.
#   test_cloud_demo_running.sh SOURCE_DIR BIN_DIR
set -euo pipefail
ROOT=$1
BIN=$2
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "SKIP: needs root for a network namespace"
  exit 77
fi
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/deps.sh installs it)"; exit 77; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cat >"$WORK/inside.sh" <<'EOS'
set -euo pipefail
ROOT=$1 BIN=$2 WORK=$3
fail() { echo "FAIL: $*"; exit 1; }
PIDS=()
finish() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap finish EXIT
ip link set lo up
bash "$ROOT/scripts/make_cloud_packages.sh" "$ROOT/emulator/fleets/cloud-demo.json" "$WORK/packages" 64 >/dev/null
"$BIN/orvemu" --fleet "$ROOT/emulator/fleets/demo.json" --password vivez >"$WORK/orvemu.log" 2>&1 &
PIDS+=($!)
"$BIN/orvcloud" --ip 127.0.0.1 --port 18080 --catalogue "$ROOT/emulator/fleets/cloud-demo.json" \
  --packages "$WORK/packages" --log "$WORK/orvcloud.log" >"$WORK/orvcloud.out" 2>&1 &
PIDS+=($!)
# Both up: a bound on a hang, not a pace.
for _ in $(seq 300); do
  { exec 3<>/dev/tcp/127.0.0.1/18080; } 2>/dev/null && { exec 3>&-; break; }
  sleep 0.1
done

# --- 1. the check scene against run.sh's service ------------------------------------------
QT_QPA_PLATFORM=offscreen timeout 240 "$BIN/cloudupgrade_demo" --running --grab "$WORK" --scene check \
  --step-ms 50 >"$WORK/check.out" 2>&1 || { cat "$WORK/check.out"; fail "the check scene did not end well"; }
checks=$(grep -c '"credential1"' "$WORK/orvcloud.log" || true)
refused=$(grep '"credential1"' "$WORK/orvcloud.log" | grep -c '"verified":false' || true)
[ "$checks" -ge 6 ] || { cat "$WORK/check.out"; fail "the service saw $checks checks, not the ticked rows'"; }
[ "$refused" -eq 0 ] || { grep '"credential1"' "$WORK/orvcloud.log" | head -3; fail "$refused of $checks checks carried credentials the service refused"; }
# The scene prints the ticked rows after the answers: the catalogue's offers are among them.
offered=$(sed -n '/^3\./,/^4\./p' "$WORK/check.out" | grep -E '^   row' | grep -vc 'check failed\|checking' || true)
[ "$offered" -ge 1 ] || { cat "$WORK/check.out"; fail "no ticked row got an answer of the service"; }

# --- 2. the window is the user's after the steps --------------------------------------------
# A display the server picks free: the namespace does not part X's sockets and lock files,
# and a fixed number met another run's server (whose end broke this run's window).
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$WORK/display" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/display")"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
QT_QPA_PLATFORM=xcb "$BIN/cloudupgrade_demo" --running --scene none --step-ms 50 >"$WORK/hand.out" 2>&1 &
DEMO=$!
PIDS+=($DEMO)
for _ in $(seq 600); do grep -q 'close the window to end' "$WORK/hand.out" && break; sleep 0.1; done
grep -q 'close the window to end' "$WORK/hand.out" || { cat "$WORK/hand.out"; fail "the fixture never reached its interactive phase"; }
windows() { xdotool search --onlyvisible --pid "$DEMO" 2>/dev/null | wc -l; }
main=$(xdotool search --onlyvisible --pid "$DEMO" | head -1)
before=$(windows)
# "Get" on the page: the button at (20, 20) of the page, the page at (68, 82) of the frame.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 68 + 20 + 30)) $((Y + 82 + 20 + 15)) click 1
for _ in $(seq 100); do [ "$(windows)" -gt "$before" ] && break; sleep 0.1; done
# Longer than the steps' answerer waits (150 ms): the chooser must still be up (one closed
# for the user may come and go between two looks).
sleep 2
[ "$(windows)" -gt "$before" ] || { cat "$WORK/hand.out"; fail "no chooser up after Get: it was answered for the user"; }
grep -q '^  box:' <(sed -n '/close the window to end/,$p' "$WORK/hand.out") && fail "a box was answered after the steps"
echo "PASS"
EOS
unshare -n bash "$WORK/inside.sh" "$ROOT" "$BIN" "$WORK"
