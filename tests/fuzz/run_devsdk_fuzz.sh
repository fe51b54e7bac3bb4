#!/usr/bin/env bash
# Builds the device-answer fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_devsdk_fuzz.sh [seconds]   (default 120)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
SECONDS_TO_RUN=${1:-120}
DIR=$ROOT/build-devsdk-fuzz
command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 2; }

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" --target devsdk_answer_fuzz -j "${JOBS:-$(nproc)}"

# Seeds: a login answer frame, a failed call, a search answer, a MAC answer, a configuration.
CORPUS=$DIR/devsdk-corpus
mkdir -p "$CORPUS"
frame() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' 0 0 $((${#1} >> 8)) $((${#1} & 255)))%s" "$1"; }
frame '{"id":1,"ok":true,"serial":"FAKE0001","channels":4,"alarmIn":1,"leftLogin":5}' > "$CORPUS/login"
frame '{"id":2,"ok":false,"error":2147483748}' > "$CORPUS/failed"
frame '{"id":3,"ok":true,"state":{"version":"1.0","buildDate":131841},"attr":{"videoIn":2},"config":{"A":1}}' \
  > "$CORPUS/state"
printf '%s' '{"op":"search","seq":7,"device":{"ipVersion":4,"ip":"127.1.0.1","port":37777,"mac":"02:5a:00:00:00:01","httpPort":80,"initState":130}}' \
  > "$CORPUS/search"
printf '%s' '{"op":"resetDescription","seq":7,"mac":"02:5A:00:00:00:01","ok":true,"phone":"138","mail":"a@b","qr":"x"}' \
  > "$CORPUS/mac"
printf '%s' '{"Hostname":"h","Interfaces":[{"Name":"eth0","IPAddress":"127.0.0.2","DnsServers":["1"],"MTU":1500}],"TcpPort":37777,"Port":443,"Enable":true}' \
  > "$CORPUS/config"

"$DIR/bin/devsdk_answer_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -print_final_stats=1 "$CORPUS"
