#!/usr/bin/env bash
# The cloud page's demo fixture in a network namespace of its own (its 127.x devices and
# port 18080 meet nobody's), with --running as the README has it used beside scripts/run.sh
# (the demo fleet and the cloud service stand-in started as run.sh starts them), and with
# its own fleet and service.
#   1. A check run of the fixture's "check" scene reaches the service with the
#      credentials it accepts: every check verified, the offered versions listed.
#   2. Without --grab the window is the user's after the steps: a chooser opened then
#      (Get) stays open until the user ends it.
#   3. With a service of its own (no --running), after the steps, as a user clicks: Save of
#      every stored row (the recorder's remote rows with them) and Get bring the rows back
#      with the results they showed; then a search, CheckRefresh and DownLoadFile download
#      every offered package (the service serves each one its catalogue offers). Close
#      during Get's unpack ends the fixture as it ends the program: at once, 7-Zip killed,
#      nothing imported.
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
# Where the run is, with its seconds: a run that ctest's time-out ends shows how far it came.
phase() { echo "[$SECONDS s] $*"; }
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
phase "1. the check scene"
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
phase "2. the window is the user's"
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
end=$((SECONDS + 60))
while [ "$SECONDS" -lt "$end" ]; do grep -q 'close the window to end' "$WORK/hand.out" && break; sleep 0.1; done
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
# Its window out of the way of the next one's (both come up at the same place).
kill "$DEMO"
wait "$DEMO" 2>/dev/null || true

# --- 3. the fixture's own service, after the steps ------------------------------------------
phase "3. the fixture's own service"
OUT=$WORK/own.out
# A 7-Zip that, once asked, unpacks and then stays at work for a minute (a large package),
# saying who it is and where it unpacked to; otherwise the real one.
REAL7Z=$(command -v 7zz || command -v 7z || command -v 7za) || fail "no 7-Zip"
mkdir "$WORK/fake7z"
cat >"$WORK/fake7z/7z" <<FAKE
#!/bin/sh
if [ "\$1" = x ] && [ -e "$WORK/slow-unpack" ]; then
  for a; do case "\$a" in -o*) echo "\${a#-o}" >"$WORK/staged";; esac; done
  "$REAL7Z" "\$@" >/dev/null
  echo \$\$ >"$WORK/unpacking"
  exec sleep 60
fi
exec "$REAL7Z" "\$@"
FAKE
chmod +x "$WORK/fake7z/7z"
PATH="$WORK/fake7z:$PATH" QT_QPA_PLATFORM=xcb "$BIN/cloudupgrade_demo" --step-ms 50 >"$OUT" 2>&1 &
OWN=$!
PIDS+=($OWN)
end=$((SECONDS + 180))
while [ "$SECONDS" -lt "$end" ]; do grep -q 'close the window to end' "$OUT" && break; sleep 0.1; done
grep -q 'close the window to end' "$OUT" || { cat "$OUT"; fail "the fixture with its own service never reached its interactive phase"; }
MAIN=$(xdotool search --onlyvisible --pid "$OWN" | head -1)
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
# A click at (x, y) of the frame, at the middle of a control as the frame lays out its
# 1000 x 700: the tool bar's search and close; the page's Get, Save, tick-all box,
# DownLoadFile and CheckRefresh.
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
SEARCH="464 40" CLOSE="975 19" GET="118 117" SAVE="215 116" TICK_ALL="95 161" DOWNLOAD="651 673" CHECK="921 673"
# The fixture says each window the user's work brings up ("the user sees: ...", a wait box
# apart) and the rows whenever they settle after it ("the rows now", "ip | state | download").
sights() { grep -c '^  the user sees: ' "$OUT" || true; }
reports() { grep -c '^the rows now' "$OUT" || true; }
last_rows() { awk '/rows.*\([0-9]+\):$/ {b = ""; next} /^   end of rows$/ {d = b; next} {b = b $0 "\n"} END {printf "%s", d}' "$OUT"; }
pairs() { sed -n 's/^   row [0-9]*: \([^|]*\) | \([^|]*\) |.*$/\1|\2/p' | sort; }
# The rows said last after the last line $1 of the output: none until a whole list is out.
rows_after() {
  awk -v mark="$1" '$0 == mark {seen = 1; d = ""; next} !seen {next}
    /rows.*\([0-9]+\):$/ {b = ""; next} /^   end of rows$/ {d = b; next} {b = b $0 "\n"}
    END {printf "%s", d}' "$OUT"
}
# Bounds on hangs, not paces; counted in seconds, so a loaded machine's slower looks do not
# stretch them. The window seen after the $1-th, once it is up.
await_sight() {
  local end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    [ "$(sights)" -gt "$1" ] && { grep '^  the user sees: ' "$OUT" | sed -n "$(($1 + 1))p"; return 0; }
    sleep 0.1
  done
  echo "nothing"
}
await_report() {
  local end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do [ "$(reports)" -gt "$1" ] && return 0; sleep 0.1; done
  tail -40 "$OUT"
  fail "the rows never settled: $3"
}
# Waits until a window of the fixture but the frame and $1 has the keyboard; prints it.
await_focus() {
  local w end=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$end" ]; do
    w=$(xdotool getwindowfocus 2>/dev/null || true)
    if [ -n "$w" ] && [ "$w" != "$MAIN" ] && [ "$w" != "$1" ] \
      && xdotool search --onlyvisible --pid "$OWN" 2>/dev/null | grep -qx "$w"; then
      echo "$w"
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL: no window of the fixture took the keyboard" >&2
  exit 1
}
# A tool button that opens a chooser: the file name typed into it and taken; what the page
# says then, answered with Enter.
choose() {
  local k chooser
  k=$(sights)
  click $1
  said=$(await_sight "$k")
  [ "$said" = "  the user sees: a chooser" ] || { tail -20 "$OUT"; fail "no chooser after the click: $said"; }
  chooser=$(await_focus none)
  xdotool type --delay 10 "$2"
  xdotool key Return
  said=$(await_sight $((k + 1)))
  await_focus "$chooser" >/dev/null
  xdotool key Return
}

# The offline round trip of every stored row. A list file keeps no remote device whose check
# failed (its row does not come back); the others come back with their results: kept, or
# checked again with the records the file carries.
stored=$(last_rows)
[ -n "$stored" ] || { cat "$OUT"; fail "the fixture did not say its stored rows"; }
phase "3. Save and Get"
click $TICK_ALL
choose "$SAVE" "$WORK/offline.7z"
[ "$said" = "  the user sees: Attention|Export device list succeed!|" ] || fail "Save of every stored row: $said"
choose "$GET" "$WORK/offline.7z"
[ "$said" = "  the user sees: Attention|Import device list completed.|" ] || fail "Get: $said"
# The rows said after the box that ends the import, once they hold what was saved: they also
# settle, unchanged, after each box and chooser before it.
want=$(printf '%s' "$stored" | grep -vE '\| check failed \| *\(remote\)$' | pairs)
end=$((SECONDS + 120))
got=
while [ "$SECONDS" -lt "$end" ]; do
  got=$(rows_after "$said" | pairs)
  [ "$got" = "$want" ] && break
  sleep 0.2
done
[ "$got" = "$want" ] || { printf 'stored:\n%s\nafter Get:\n%s\n' "$stored" "$(rows_after "$said")"; fail "Get did not bring the saved rows back with their results"; }

# A search, CheckRefresh and DownLoadFile on every row: each offered package is downloaded.
phase "3. search, check and download"
n=$(reports)
click $SEARCH
await_report "$n" 60 "after the search"
last_rows | grep -q '127\.92\.0\.1 |' || { last_rows; fail "the search did not list the fleet"; }
n=$(reports)
click $TICK_ALL
click $CHECK
await_report "$n" 90 "after CheckRefresh"
offered=$(last_rows | grep -cE '^   row [0-9]+: [^|]* \| [0-9][^|]* \|' || true)
[ "$offered" -ge 3 ] || { last_rows; fail "CheckRefresh found $offered offers"; }
n=$(reports)
click $DOWNLOAD
await_report "$n" 120 "after DownLoadFile"
undone=$(last_rows | grep -E '^   row [0-9]+: [^|]* \| [0-9][^|]* \|' | grep -vc '| finish$' || true)
[ "$undone" -eq 0 ] || { last_rows; fail "$undone of $offered offered packages not downloaded (\"fail,again\")"; }

# Close while Get's 7-Zip is at work: the fixture ends as the program does, well before
# 7-Zip would have ended by itself.
phase "3. Close during Get's unpack"
touch "$WORK/slow-unpack"
k=$(sights)
click $GET
said=$(await_sight "$k")
[ "$said" = "  the user sees: a chooser" ] || { tail -20 "$OUT"; fail "no chooser after Get: $said"; }
await_focus none >/dev/null
xdotool type --delay 10 "$WORK/offline.7z"
xdotool key Return
for _ in $(seq 600); do [ -s "$WORK/unpacking" ] && break; sleep 0.1; done
[ -s "$WORK/unpacking" ] || { tail -20 "$OUT"; fail "Get's 7-Zip never ran"; }
lines=$(wc -l <"$OUT")
click $CLOSE
end=$((SECONDS + 20))
while [ "$SECONDS" -lt "$end" ] && kill -0 "$OWN" 2>/dev/null; do sleep 0.1; done
kill -0 "$OWN" 2>/dev/null && fail "Close during Get's unpack did not end the fixture within 20 s"
wait "$OWN" || fail "the fixture ended badly"
kill -0 "$(cat "$WORK/unpacking")" 2>/dev/null && fail "Get's 7-Zip ran on after the fixture's end"
[ -e "$(cat "$WORK/staged")" ] && fail "Get's staging folder stayed"
tail -n +"$((lines + 1))" "$OUT" | grep -q 'Import device list' && fail "the import came after the close"
echo "PASS"
EOS
unshare -n bash "$WORK/inside.sh" "$ROOT" "$BIN" "$WORK"
