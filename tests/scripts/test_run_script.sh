#!/usr/bin/env bash
# scripts/run.sh across a language switch: the program restarts itself (a new process,
# no child of the script), and the demo fleet must keep answering until that program
# ends too. And a build never overwrites the settings file the program saved.
# The run happens in a network namespace of its own, so its 127.x devices meet nobody's.
set -euo pipefail
ROOT=$1
BIN=$2
WORK=$(mktemp -d)
NSPID=""
finish() {
  touch "$WORK/bin/release" 2>/dev/null || true
  [ -n "$NSPID" ] && kill "$NSPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

# --- the build keeps a saved settings file -------------------------------------------
copy() { cmake -DSRC="$ROOT/orvaneconfig/assets" -DDST="$WORK/out" -P "$ROOT/cmake/CopyAssets.cmake"; }
copy
[ -f "$WORK/out/Config/config.xml" ] || fail "no settings file installed"
[ -f "$WORK/out/Lang/Lang_1.xml" ] || fail "no language file installed"
echo '<Setting saved-by-the-program="1"/>' >"$WORK/out/Config/config.xml"
rm "$WORK/out/Lang/Lang_1.xml"
copy
grep -q 'saved-by-the-program' "$WORK/out/Config/config.xml" || fail "the build overwrote the saved settings"
[ -f "$WORK/out/Lang/Lang_1.xml" ] || fail "the language file was not copied again"

# --- run.sh keeps the fleet up across a restart ---------------------------------------
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  echo "SKIP: needs root for a network namespace"
  exit 77
fi
mkdir -p "$WORK/bin"
for p in orvemu orvcloud qelp2psvc qeldevice; do ln -s "$BIN/$p" "$WORK/bin/$p"; done
# The program's switch at process level: save the language, start anew detached (the
# new process is reparented, as after QProcess::startDetached), end. The second
# instance runs until the test releases it. bash runs it directly: run.sh knows the
# program by its first two arguments, and while /usr/bin/env stood between ("env bash
# ./orvaneconfig") the new instance named neither, so run.sh could end in that moment.
cat >"$WORK/bin/orvaneconfig" <<'EOS'
#!/bin/bash
cd "$(dirname "$0")"
if [ ! -e switched ]; then
  echo 1 >switched
  setsid "$0" </dev/null >/dev/null 2>&1 &
  exit 0
fi
echo $$ >second.pid
while [ ! -e release ]; do sleep 0.1; done
EOS
chmod +x "$WORK/bin/orvaneconfig"

unshare -n bash -c "ip link set lo up && ORV_RUN_BIN='$WORK/bin' QT_QPA_PLATFORM=offscreen exec bash '$ROOT/scripts/run.sh'" \
  >"$WORK/run.log" 2>&1 &
NSPID=$!
in_ns() { nsenter --net="/proc/$NSPID/ns/net" "$@"; }
answers() { in_ns bash -c 'exec 3<>/dev/tcp/127.10.0.1/37777' 2>/dev/null; }

# run.sh first writes the demo firmware and the cloud packages: a bound on a hang, not a pace.
for _ in $(seq 600); do [ -s "$WORK/bin/second.pid" ] && break; sleep 0.1; done
[ -s "$WORK/bin/second.pid" ] || { cat "$WORK/run.log"; fail "the restarted program never ran"; }
# The first program has ended; the fleet must still answer, now and a little later.
# 32 devices come up on a loaded machine too: a bound on a hang.
for _ in $(seq 600); do answers && break; sleep 0.1; done
if ! answers; then
  cat "$WORK/run.log"
  kill -0 "$NSPID" 2>/dev/null || fail "run.sh ended with the first program (and took the fleet down)"
  fail "the fleet does not answer after the restart"
fi
sleep 2
kill -0 "$NSPID" 2>/dev/null || { cat "$WORK/run.log"; fail "run.sh ended with the first program"; }
answers || { cat "$WORK/run.log"; fail "the fleet stopped while the restarted program runs"; }

# The restarted program ends: run.sh ends and takes the services down.
touch "$WORK/bin/release"
for _ in $(seq 600); do kill -0 "$NSPID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$NSPID" 2>/dev/null && fail "run.sh did not end after the last program"
NSPID=""
for _ in $(seq 300); do
  left=0
  for d in /proc/[0-9]*; do
    [ "$d/cwd" -ef "$WORK/bin" ] && left=1 # a builtin: no process per process looked at
  done
  [ "$left" = 0 ] && break
  sleep 0.1
done
[ "$left" = 0 ] || fail "services still running after run.sh ended"
# Processes end while run.sh looks through them: it says nothing of them.
if grep -q 'cmdline' "$WORK/run.log"; then cat "$WORK/run.log"; fail "run.sh printed errors of processes that ended"; fi
echo "PASS"
